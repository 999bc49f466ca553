#pragma once

#include <QImage>
#include <QProgressBar>
#include <QStyleOptionProgressBar>

// The progress bar under the event log (ProgressBar1). A firmware transfer moves it every
// 204,800 bytes, up to a hundred and more times a second on a fast bus. Painted as Qt paints a
// progress bar, each move costs more than the transfer's own work on a slow or emulated machine:
// the style draws the bar with anti-aliased rounded edges and gradients, and the tab page beneath
// it is painted again first, with its own.
//
// Here the bar keeps a picture of itself over what lies beneath it, and paints itself from that
// picture alone, so nothing beneath is painted again for it. A new value repaints only the
// columns between the old and the new end of the bar's filled part into the picture: the screen
// shows the same pixels as a whole painting would. That holds for styles that draw each column of
// the bar without looking at the others (Fusion, Windows), at any value from the minimum to the
// maximum: the columns repainted reach past both the old and the new end, so an empty or a full
// bar comes out as a whole painting would draw it. Anything else (another style, a busy
// indicator, a shown text, a new size, palette or state, and any painting that a new value did
// not ask for, such as the window being shown or uncovered) paints the picture whole: what lies
// beneath as its widgets paint it, and the bar over it.
//
// It is a QProgressBar in every other way: value, range, signals and accessibility.
class IncrementalProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit IncrementalProgressBar(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The columns that differ between the bar at `from` and at `to`, in device pixels of the
    // picture; empty when the whole bar has to be painted.
    QRect ChangedColumns(const QStyleOptionProgressBar& option, int from, int to) const;
    bool PictureFits(const QStyleOptionProgressBar& option, qreal pixelRatio) const;
    void PaintBeneath(qreal pixelRatio);
    void PaintWhole(const QStyleOptionProgressBar& option, qreal pixelRatio);
    void PaintColumns(const QStyleOptionProgressBar& option, const QRect& columns);
    // How far from the end of the filled part a column may depend on that end, logical pixels.
    int Reach(const QStyleOptionProgressBar& option) const;
    // Paints the sample, if this style, scale and background allow one; false when not.
    bool MakeSample(const QStyleOptionProgressBar& option);
    // The columns of a new value copied from the sample, without the style; false when they
    // cannot be (no sample, or the columns or the new end too near the bar's own ends).
    bool CopyColumns(const QStyleOptionProgressBar& option, const QRect& columns);
    // The columns of a value the style drew before, copied from the picture as it was then;
    // false when that value is not kept.
    bool CopyDrawnValue(const QStyleOptionProgressBar& option, const QRect& columns);
    void KeepDrawnValue();

    // What the widgets beneath the bar paint where it is, in device pixels.
    QImage beneath_;
    // `beneath_` with the bar painted over it.
    QImage picture_;
    // The option the picture was painted with: the picture serves while it matches, but for the
    // value.
    QStyleOptionProgressBar pictureOption_;
    QStyle* pictureStyle_ = nullptr;
    // For Fusion over a background alike in every column, at a whole number of device pixels per
    // logical one: the bar painted whole once, at a value with its end in the middle, made on the
    // first new value after the picture was painted whole. Fusion draws a column from its distance
    // to the end of the filled part alone, away from the bar's own ends, so a new value's columns
    // are copied from the sample at the same distance from its end instead of drawn again.
    QImage sample_;
    int sampleEnd_ = 0;  // where the sample's filled part ends, logical pixels
    enum class Sample { Unknown, Made, None };
    Sample sampleState_ = Sample::Unknown;
    // The picture at the last few values the style drew (where the sample cannot serve: an empty
    // bar, a full one, an end near the bar's own ends, another style), kept while the picture is
    // painted over the same background with the same option: a transfer passes those values
    // again, as does the next one.
    struct DrawnValue {
        int progress = 0;
        QImage picture;
    };
    static constexpr qsizetype kDrawnValuesKept = 12;
    QList<DrawnValue> drawnValues_;  // the oldest first
};
