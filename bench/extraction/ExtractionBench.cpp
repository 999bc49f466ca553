// Extracts a firmware-like image from a ".fwr" file held in memory and prints, next to each
// other, our throughput against plain zlib and plain libdeflate (the whole-buffer inflater the
// extraction uses, with zlib to word the errors of damaged files), each inflating the same stream
// into a buffer of the exact size, and the peak memory of all three against the file and the
// image they must hold anyway.
// Peak memory is measured in a fresh child process per variant, so neither sees the other's
// allocations. Large blocks always come freshly mapped from the system for both variants, as
// they do in the one extraction of an upgrade; otherwise the allocator would hand the baseline
// its previous run's warm buffer and time page faults rather than inflating.
//
//   extraction_bench [image MiB ...] [repetitive]
//
// 8, 32 and 128 MiB by default. "repetitive" builds an image of one short section repeated, which
// packs so well that the first guess of the image size falls far short and the image buffer must
// grow.

#include <libdeflate.h>
#include <malloc.h>
#include <zlib.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ByteStream.h"
#include "firmware/FirmwareFile.h"
#include "support/FwrSamples.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRuns = 7;

// Plain zlib: the stream's header bytes restored in the loaded file, one inflate call into a
// buffer that already has the image's exact size (which a real extraction cannot know).
std::unique_ptr<char[]> PlainInflate(QByteArray& file, qsizetype imageSize) {
    int32_t payloadEnd = 0;
    FindPayloadEnd(ByteStream{file, 0}, payloadEnd);
    file[4] = char(0x78);
    file[5] = char(0x9C);
    auto image = std::make_unique_for_overwrite<char[]>(size_t(imageSize));
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(file.data() + 4);
    stream.avail_in = uInt(payloadEnd - 4);
    stream.next_out = reinterpret_cast<Bytef*>(image.get());
    stream.avail_out = uInt(imageSize);
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || qsizetype(stream.total_out) != imageSize) {
        std::fprintf(stderr, "plain inflate failed: %s\n", zError(status));
        std::exit(1);
    }
    return image;
}

// Plain libdeflate: the same, with its whole-buffer inflate of the zlib stream.
std::unique_ptr<char[]> PlainLibdeflate(QByteArray& file, qsizetype imageSize) {
    int32_t payloadEnd = 0;
    FindPayloadEnd(ByteStream{file, 0}, payloadEnd);
    file[4] = char(0x78);
    file[5] = char(0x9C);
    auto image = std::make_unique_for_overwrite<char[]>(size_t(imageSize));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, file.constData() + 4, size_t(payloadEnd - 4),
                                   image.get(), size_t(imageSize), &produced);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || qsizetype(produced) != imageSize) {
        std::fprintf(stderr, "plain libdeflate failed: %d\n", int(result));
        std::exit(1);
    }
    return image;
}

// The upgrade command's extraction of the loaded file: the image it gives, held by the caller.
std::unique_ptr<ByteStream> OurExtraction(const QByteArray& file) {
    auto image = std::make_unique<ByteStream>(ByteStream{file, 0});
    int32_t payloadEnd = kNoPayloadEnd;
    FindPayloadEnd(*image, payloadEnd);
    if (!ExtractFirmware(RunContext(), image, payloadEnd)) {
        std::fprintf(stderr, "extraction refused the file\n");
        std::exit(1);
    }
    return image;
}

// Best time of several runs of `work`, each on what `prepare` gives it (not timed).
template <typename Prepare, typename Work>
double BestSeconds(Prepare prepare, Work work) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        auto input = prepare();
        const auto start = std::chrono::steady_clock::now();
        work(input);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

long StatusKiB(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Child process: loads the file as the upgrade command does, extracts it with one variant and
// prints the resident memory before loading and at its peak, in KiB.
int MeasureMemory(const QString& variant, const QString& path, qsizetype imageSize) {
    const long before = StatusKiB("VmRSS:");
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    QByteArray file = in.readAll();
    in.close();
    if (variant == "ours") {
        const std::unique_ptr<ByteStream> extracted = OurExtraction(file);
        file = QByteArray();  // the loaded file in the extraction held the only other reference
    } else if (variant == "libdeflate") {
        PlainLibdeflate(file, imageSize);
    } else {
        PlainInflate(file, imageSize);
    }
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM:"));
    return 0;
}

double PeakAboveStartMiB(const QString& variant, const QString& path, qsizetype imageSize) {
    QProcess child;
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {"--measure", variant, path, QString::number(imageSize)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::fprintf(stderr, "memory measurement of %s failed\n", qPrintable(variant));
        std::exit(1);
    }
    const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
    return (kib.value(1).toLong() - kib.value(0).toLong()) / 1024.0;
}

// Times and measures the extraction of one image against both plain inflaters, and prints them.
void BenchImage(const QByteArray& image) {
    const QByteArray file = fwr_samples::FwrFile(image);

    if (OurExtraction(file)->bytes != fwr_samples::SentImage(image)) {
        std::fprintf(stderr, "extraction gave a wrong image\n");
        std::exit(1);
    }

    // All start from the loaded file: ours reads it shared, the plain ones patch their own copy.
    const auto ownCopy = [&] {
        QByteArray loaded = file;
        loaded.detach();
        return loaded;
    };
    // Our image is freed before the next run, outside the timing.
    std::unique_ptr<ByteStream> extracted;
    const double ours = BestSeconds(
        [&] {
            extracted.reset();
            return file;
        },
        [&](const QByteArray& loaded) { extracted = OurExtraction(loaded); });
    extracted.reset();
    const double plain =
        BestSeconds(ownCopy, [&](QByteArray& loaded) { PlainInflate(loaded, image.size()); });
    const double whole =
        BestSeconds(ownCopy, [&](QByteArray& loaded) { PlainLibdeflate(loaded, image.size()); });

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.fwr");
    fwr_samples::WriteSampleFile(path, file);
    const double oursPeak = PeakAboveStartMiB("ours", path, image.size());
    const double plainPeak = PeakAboveStartMiB("zlib", path, image.size());
    const double wholePeak = PeakAboveStartMiB("libdeflate", path, image.size());
    const double needed = (file.size() + image.size()) / kMiB;

    const double oursRate = image.size() / kMiB / ours;
    const double plainRate = image.size() / kMiB / plain;
    const double wholeRate = image.size() / kMiB / whole;
    std::printf(
        "Extraction of a %.1f MiB firmware-like image from a %.1f MiB \".fwr\" file"
        " (best of %d runs)\n\n",
        image.size() / kMiB, file.size() / kMiB, kRuns);
    std::printf("%-34s %12s %12s %12s\n", "", "extraction", "plain zlib", "plain libdefl");
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "throughput (MiB of image per s)", oursRate,
                plainRate, wholeRate);
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "peak memory above start (MiB)", oursPeak,
                plainPeak, wholePeak);
    std::printf("%-34s %12.1f %12.1f %12.1f\n", "  file + image (MiB)", needed, needed, needed);
    std::printf("%-34s %+12.1f %+12.1f %+12.1f   target <= +4\n", "  beyond file + image (MiB)",
                oursPeak - needed, plainPeak - needed, wholePeak - needed);
    std::printf("\nextraction / plain zlib: %.2f x (target >= 1.20)\n", oursRate / plainRate);
    std::printf("extraction / plain libdeflate: %.2f x (target >= 0.95)\n", oursRate / wholeRate);
    std::printf("plain libdeflate / plain zlib: %.2f x\n\n", wholeRate / plainRate);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A fixed threshold also stops the allocator from raising it after the first large free.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    QStringList args;
    for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    if (args.size() == 5 && args[1] == "--measure")
        return MeasureMemory(args[2], args[3], args[4].toLongLong());

    bool repetitive = false;
    QList<int> sizes;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "repetitive")
            repetitive = true;
        else
            sizes.append(args[i].toInt());
    }
    if (sizes.isEmpty())
        sizes = {8, 32, 128};
    for (const int mebibytes : sizes) {
        const qsizetype imageSize = qsizetype(mebibytes * kMiB);
        BenchImage(
            repetitive
                ? fwr_samples::FirmwareLikeImage(16 * 1024, 2025).repeated(imageSize / (16 * 1024))
                : fwr_samples::FirmwareLikeImage(imageSize, 2025));
    }
    return 0;
}
