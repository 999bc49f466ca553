#include "recording/RecordingJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <cctype>

namespace {

// The states PrinterOfJson() can recognise: one missing here would be written by name but not read
// back.
constexpr std::array kStates{UsbPrinterState::Node, UsbPrinterState::Libusb, UsbPrinterState::Held,
                             UsbPrinterState::NoAccess, UsbPrinterState::NoDriver};

struct KindName {
    FailureKind kind;
    const char* name;
};
// Used in both directions. A kind without an entry is written as an empty "kind", which matches no
// name when read.
constexpr KindName kKindNames[] = {
    {FailureKind::None, "none"},          {FailureKind::NotFound, "not-found"},
    {FailureKind::NoNode, "no-node"},     {FailureKind::OtherMake, "other-make"},
    {FailureKind::NoAccess, "no-access"}, {FailureKind::Busy, "busy"},
    {FailureKind::Silent, "silent"},      {FailureKind::Stopped, "stopped"},
    {FailureKind::Gone, "gone"},          {FailureKind::Failed, "failed"},
};

QString Text(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

QByteArray Utf8(const QJsonValue& value) {
    return value.toString().toUtf8();
}

}  // namespace

// Put together by hand because QJsonObject sorts its keys. A key added twice is written twice.
QByteArray JsonLine::Text() const {
    // A value alone is no JSON document: each is written as the one element of an array, whose
    // brackets are then dropped.
    const auto alone = [](const QJsonValue& value) {
        // For the value 12 the array is "[12]", four bytes, and the two after the bracket are
        // kept. Compact form and JSON escaping keep line breaks out, so a record stays on one
        // line.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray line = "{";
    for (const auto& [key, value] : fields_) {
        // Only the opening brace is there before the first field, so that one gets no comma.
        if (line.size() > 1)
            line += ',';
        line += alone(key) + ':' + alone(value);
    }
    return line + "}\n";
}

QJsonValue HexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QByteArray> BytesOfHex(const QJsonValue& value) {
    if (value.isUndefined())
        return QByteArray();
    const QString hex = value.toString();
    if (!value.isString() || hex.size() % 2 != 0)
        return std::nullopt;
    // fromHex passes over what is no digit, which would make other bytes of a damaged line.
    for (const QChar c : hex) {
        if (c.unicode() > 0x7F || std::isxdigit(c.unicode()) == 0)
            return std::nullopt;
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QJsonObject JsonOfPrinter(const UsbPrinterInfo& printer) {
    return QJsonObject{
        {QStringLiteral("path"), Text(printer.path)},
        {QStringLiteral("description"), Text(printer.description)},
        {QStringLiteral("node"), Text(printer.node)},
        {QStringLiteral("state"), StateName(printer.state)},
        {QStringLiteral("vendorId"), Text(printer.vendorId)},
        {QStringLiteral("productId"), Text(printer.productId)},
        {QStringLiteral("serial"), Text(printer.serial)},
        {QStringLiteral("product"), Text(printer.product)},
    };
}

UsbPrinterInfo PrinterOfJson(const QJsonObject& json) {
    UsbPrinterInfo printer;
    printer.path = Utf8(json[QStringLiteral("path")]);
    printer.description = Utf8(json[QStringLiteral("description")]);
    printer.node = Utf8(json[QStringLiteral("node")]);
    const QString state = json[QStringLiteral("state")].toString();
    // A name that matches no known state leaves the default of UsbPrinterInfo in place.
    for (const UsbPrinterState known : kStates) {
        if (StateName(known) == state)
            printer.state = known;
    }
    printer.vendorId = Utf8(json[QStringLiteral("vendorId")]);
    printer.productId = Utf8(json[QStringLiteral("productId")]);
    printer.serial = Utf8(json[QStringLiteral("serial")]);
    printer.product = Utf8(json[QStringLiteral("product")]);
    return printer;
}

QJsonObject JsonOfFailure(const PrinterFailure& failure) {
    QString kind;
    for (const KindName& known : kKindNames) {
        if (known.kind == failure.kind)
            kind = QLatin1String(known.name);
    }
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("code"), failure.code},
                       {QStringLiteral("text"), failure.text}};
}

PrinterFailure FailureOfJson(const QJsonObject& json) {
    PrinterFailure failure;
    const QString kind = json[QStringLiteral("kind")].toString();
    for (const KindName& known : kKindNames) {
        if (kind == QLatin1String(known.name))
            failure.kind = known.kind;
    }
    failure.code = json[QStringLiteral("code")].toInt();
    failure.text = json[QStringLiteral("text")].toString();
    return failure;
}
