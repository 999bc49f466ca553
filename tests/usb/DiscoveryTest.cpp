#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "core/Errors.h"
#include "support/CaseName.h"
#include "usb/Discovery.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterChoice.h"
#include "virtual_printer/FakeUsbTree.h"

namespace {

// Sets the number and the two ids and leaves the other fields at the defaults of FakeUsbPrinter.
// The default product text is the one kNamed expects, so a case that changes the product has to
// spell out its own description.
FakeUsbPrinter Printer(int number, QByteArray vendor = "232b", QByteArray product = "4a10") {
    FakeUsbPrinter printer;
    printer.number = number;
    printer.vendorId = vendor;
    printer.productId = product;
    return printer;
}

// The two lists run in parallel: entry i of descriptions and entry i of paths belong to the same
// printer, and both stand in the order the search must return.
struct DiscoveryCase {
    const char* name;
    std::function<void(FakeUsbTree&)> build;
    QList<QByteArray> descriptions;
    // Paths relative to the tree's device root; the root is put in front.
    QList<QByteArray> paths;
};

// GoogleTest finds this through the namespace of the type and prints the name when a case fails;
// without it the message would show the raw bytes of the struct.
void PrintTo(const DiscoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscoveryTable : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(DiscoveryTable, ListsPrinterInterfacesInDeviceNumberOrder) {
    const DiscoveryCase& c = GetParam();
    FakeUsbTree tree;
    ASSERT_TRUE(tree.IsValid());
    c.build(tree);

    // Whatever the caller passed in is replaced.
    QList<QByteArray> descriptions{"stale"};
    // The two lists start with different lengths, so leftovers show up even if the search only
    // overwrote entries in place or appended to both.
    QList<QByteArray> paths{"stale", "stale"};
    FindUsbPrinters(descriptions, paths, tree.SysfsRoot(), tree.DevRoot());

    QList<QByteArray> expectedPaths;
    // The place of the tree is known only at run time, so the table holds the tail of each path.
    // For "/usb/lp0#vid_232b&pid_4a10" the expected entry is the device root, that node path, and
    // the ids after the "#".
    for (const QByteArray& path : c.paths)
        expectedPaths.append(QFile::encodeName(tree.DevRoot()) + path);
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_EQ(descriptions, c.descriptions);
}

// The description of a printer whose product text could be read: "+++ ", the text, then "*** ".
// The cases below show the other two marks, "..." for a missing text and "---" for one that cannot
// be read.
const QByteArray kNamed = "+++ Virtual Laser Printer*** ";

INSTANTIATE_TEST_SUITE_P(
    FakeTrees, DiscoveryTable,
    ::testing::Values(DiscoveryCase{"NoPrinter", [](FakeUsbTree&) {}, {}, {}},
                      DiscoveryCase{"OnePrinter",
                                    [](FakeUsbTree& t) { t.AddPrinter(Printer(0)); },
                                    {kNamed},
                                    {"/usb/lp0#vid_232b&pid_4a10"}},
                      DiscoveryCase{"NumberOrderNotNameOrder",
                                    [](FakeUsbTree& t) {
                                        // Added as 10, 2, 0, 1 and expected as 0, 1, 2, 10.
                                        // Sorting by name would put lp10 between lp1 and lp2. Each
                                        // product id repeats the printer's number, so ids attached
                                        // to the wrong node would show as well.
                                        t.AddPrinter(Printer(10, "1286", "0010"));
                                        t.AddPrinter(Printer(2, "1286", "0002"));
                                        t.AddPrinter(Printer(0, "04b8", "0000"));
                                        t.AddPrinter(Printer(1, "232b", "0001"));
                                    },
                                    {kNamed, kNamed, kNamed, kNamed},
                                    {"/usb/lp0#vid_04b8&pid_0000", "/usb/lp1#vid_232b&pid_0001",
                                     "/usb/lp2#vid_1286&pid_0002", "/usb/lp10#vid_1286&pid_0010"}},
                      DiscoveryCase{"ProductTextMissingOrUnreadable",
                                    [](FakeUsbTree& t) {
                                        // No product text at all gives "... *** ", with nothing
                                        // between the mark and the stars.
                                        FakeUsbPrinter silent = Printer(0);
                                        silent.product.reset();
                                        t.AddPrinter(silent);
                                        // Here the text exists but reading it fails, which gives
                                        // "--- *** ". The printer stays in the list with its ids;
                                        // a failed read must not drop it or end the search.
                                        FakeUsbPrinter unreadable = Printer(1);
                                        unreadable.productUnreadable = true;
                                        t.AddPrinter(unreadable);
                                        // A different vendor and product id with a short text: the
                                        // description follows the text alone, and the ids appear
                                        // only in the path.
                                        FakeUsbPrinter boot = Printer(2, "1286", "0ec2");
                                        boot.product = "Boot";
                                        t.AddPrinter(boot);
                                    },
                                    {"... *** ", "--- *** ", "+++ Boot*** "},
                                    {"/usb/lp0#vid_232b&pid_4a10", "/usb/lp1#vid_232b&pid_4a10",
                                     "/usb/lp2#vid_1286&pid_0ec2"}},
                      DiscoveryCase{"OnlyPrinterClassWithANode",
                                    [](FakeUsbTree& t) {
                                        // Three entries must be left out here: a device that is no
                                        // printer, an interface of another class, and a printer
                                        // whose node is gone. Only number 1 remains, so the
                                        // numbers in the result may have gaps.
                                        t.AddOtherDevice("hiddev0");
                                        FakeUsbPrinter scanner = Printer(0);
                                        scanner.interfaceClass = "ff";
                                        t.AddPrinter(scanner);
                                        t.AddPrinter(Printer(1));
                                        t.AddPrinter(Printer(2));
                                        // Removed after the printer was added, so the node is the
                                        // only thing that sets number 2 apart from number 1.
                                        t.RemoveNode(2);
                                    },
                                    {kNamed},
                                    {"/usb/lp1#vid_232b&pid_4a10"}},
                      // The kernel writes the USB strings as UTF-8; the entry keeps those bytes.
                      DiscoveryCase{"NonAsciiProductText",
                                    [](FakeUsbTree& t) {
                                        FakeUsbPrinter printer = Printer(0);
                                        // In UTF-8 the ÿ is the two bytes C3 BF and each of the
                                        // seven Cyrillic letters also takes two, as the expected
                                        // bytes spell out. A detour through Latin-1 would turn ÿ
                                        // into the single byte FF and lose the Cyrillic letters.
                                        printer.product =
                                            QStringLiteral("Laser ÿ Принтер").toUtf8();
                                        t.AddPrinter(printer);
                                    },
                                    {"+++ Laser \xc3\xbf \xd0\x9f\xd1\x80\xd0\xb8\xd0\xbd"
                                     "\xd1\x82\xd0\xb5\xd1\x80*** "},
                                    {"/usb/lp0#vid_232b&pid_4a10"}},
                      DiscoveryCase{
                          "IdsAlwaysLowerCase",
                          [](FakeUsbTree& t) { t.AddPrinter(Printer(0, "232B", "4A10")); },
                          {kNamed},
                          {"/usb/lp0#vid_232b&pid_4a10"}}),
    CaseName());

// Printers plugged in without a printer node: found on the USB bus after those with a node.
struct NodelessCase {
    const char* name;
    // Builds the tree; returns the expected entries as path (a device path from the tree, or a
    // node path relative to the device root) and state.
    std::function<QList<std::pair<QByteArray, UsbPrinterState>>(FakeUsbTree&)> build;
};

void PrintTo(const NodelessCase& c, std::ostream* out) {
    *out << c.name;
}

class NodelessTable : public ::testing::TestWithParam<NodelessCase> {};

// The build function returns the expected list because the device paths are known only once the
// tree has made them. It must therefore run before the scan.
TEST_P(NodelessTable, FindsPluggedInPrintersWithoutANodeAndTheirState) {
    FakeUsbTree tree;
    ASSERT_TRUE(tree.IsValid());
    const auto expected = GetParam().build(tree);

    QList<std::pair<QByteArray, UsbPrinterState>> found;
    // Only path and state enter the comparison, so a case need not spell out the serial number or
    // product text.
    for (const UsbPrinterInfo& printer : FindUsbPrinterInfos(tree.SysfsRoot(), tree.DevRoot()))
        found.append({printer.path, printer.state});
    EXPECT_EQ(found, expected);
}

using State = UsbPrinterState;

INSTANTIATE_TEST_SUITE_P(
    FakeTrees, NodelessTable,
    ::testing::Values(
        NodelessCase{
            "WithANodeOnlyOnce",
            [](FakeUsbTree& t) {
                // The printer must be listed once, in state Node, with no second entry from the
                // search of the USB bus.
                t.AddPrinter(Printer(0));
                return QList<std::pair<QByteArray, State>>{{t.DevicePath(Printer(0)), State::Node}};
            }},
        NodelessCase{"InterfaceFree",
                     [](FakeUsbTree& t) {
                         const QByteArray path =
                             t.AddDeviceWithoutNode(Printer(0), FakeInterface::Free);
                         // The expected path below comes from the tree itself, so this line pins
                         // its form: "usb:", the device's name on the bus, then the same id suffix
                         // as for a node. It is an EXPECT because an ASSERT cannot be used in a
                         // function that returns a value.
                         EXPECT_EQ(path, "usb:1-1#vid_232b&pid_4a10");
                         return QList<std::pair<QByteArray, State>>{{path, State::Libusb}};
                     }},
        NodelessCase{"InterfaceFreeButNoUsbDeviceNode",
                     [](FakeUsbTree& t) {
                         // The same printer as in the case before, but without a USB device node
                         // for libusb to open: it is still listed, with state NoDriver instead of
                         // Libusb.
                         const QByteArray path =
                             t.AddDeviceWithoutNode(Printer(0), FakeInterface::NoUsbNode);
                         return QList<std::pair<QByteArray, State>>{{path, State::NoDriver}};
                     }},
        NodelessCase{"InterfaceHeldThroughLibusbAfterThoseWithANode",
                     [](FakeUsbTree& t) {
                         // Added first but expected second: printers with a node come before those
                         // without, whatever the order in which they were added.
                         const QByteArray held = t.AddDeviceWithoutNode(
                             Printer(0, "1286", "0010"), FakeInterface::HeldByLibusb);
                         t.AddPrinter(Printer(4));
                         return QList<std::pair<QByteArray, State>>{
                             {t.DevicePath(Printer(4)), State::Node}, {held, State::Held}};
                     }},
        NodelessCase{"AnotherClassOrAnotherMakeIsNoPrinterOfOurs",
                     [](FakeUsbTree& t) {
                         // Neither device may appear. The vendor 04b8 is listed in the first
                         // table, where its printer has a node; without a node the same vendor is
                         // left out.
                         t.AddDeviceWithoutNode(Printer(0), FakeInterface::OtherClass);
                         t.AddDeviceWithoutNode(Printer(0, "04b8", "0005"),
                                                FakeInterface::HeldByLibusb);
                         return QList<std::pair<QByteArray, State>>{};
                     }},
        NodelessCase{"BootLoaderInPlugOrder",
                     [](FakeUsbTree& t) {
                         // Upper-case ids go in and lower-case ones come out, as for printers with
                         // a node. The free printer stays ahead of the held one because it was
                         // plugged in first; the state does not affect the order.
                         const QByteArray first = t.AddDeviceWithoutNode(Printer(0, "232B", "0EC2"),
                                                                         FakeInterface::Free);
                         const QByteArray second =
                             t.AddDeviceWithoutNode(Printer(0), FakeInterface::HeldByLibusb);
                         EXPECT_EQ(first, "usb:1-1#vid_232b&pid_0ec2");
                         return QList<std::pair<QByteArray, State>>{{first, State::Libusb},
                                                                    {second, State::Held}};
                     }}),
    CaseName());

TEST(Discovery, APrinterWithoutANodeHasTheDescriptionAndTheDetailsOfOneWithANode) {
    FakeUsbTree tree;
    FakeUsbPrinter printer = Printer(0);
    printer.serial = "VP000042";
    tree.AddDeviceWithoutNode(printer, FakeInterface::Free);
    // Without the printer driver's class folder at all, as when the driver was never loaded.
    ASSERT_TRUE(QDir(tree.SysfsRoot() + "/class/usbmisc").removeRecursively());

    QList<QByteArray> descriptions, paths;
    // Both forms of the search are run on the same tree, since the lists and the detailed infos
    // must agree on a printer without a node.
    FindUsbPrinters(descriptions, paths, tree.SysfsRoot(), tree.DevRoot());
    EXPECT_EQ(paths, QList<QByteArray>{"usb:1-1#vid_232b&pid_4a10"});
    EXPECT_EQ(descriptions, QList<QByteArray>{kNamed});
    const QList<UsbPrinterInfo> infos = FindUsbPrinterInfos(tree.SysfsRoot(), tree.DevRoot());
    ASSERT_EQ(infos.size(), 1);
    // The node is the path without its id suffix: "usb:1-1#vid_232b&pid_4a10" becomes "usb:1-1".
    // Either this or the serial number chooses the printer.
    EXPECT_EQ(infos[0].node, "usb:1-1");
    EXPECT_EQ(infos[0].serial, "VP000042");
    EXPECT_TRUE(IsChosenPrinter(infos[0], "usb:1-1"));
    EXPECT_TRUE(IsChosenPrinter(infos[0], "VP000042"));
}

TEST(Discovery, UsbStringsAreTheKernelsUtf8Bytes) {
    FakeUsbTree tree;
    FakeUsbPrinter printer = Printer(0);
    const QString serial = QStringLiteral("VPÿ0042");
    // The seven characters of the serial number take eight bytes in UTF-8 but seven in Latin-1,
    // where ÿ is the single byte FF. The last check of this test rests on that difference.
    printer.serial = serial.toUtf8();
    printer.product = QStringLiteral("Imprimante ÿ").toUtf8();
    tree.AddPrinter(printer);

    const QList<UsbPrinterInfo> infos = FindUsbPrinterInfos(tree.SysfsRoot(), tree.DevRoot());
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(QString::fromUtf8(infos[0].serial), serial);
    EXPECT_EQ(QString::fromUtf8(infos[0].product), QStringLiteral("Imprimante ÿ"));
    // --printer SERIAL as the command line gives it; the same text in Latin-1 is another serial.
    EXPECT_TRUE(IsChosenPrinter(infos[0], serial.toLocal8Bit()));
    EXPECT_FALSE(IsChosenPrinter(infos[0], serial.toLatin1()));
}

// --printer given a path: any path that leads to the printer's node chooses it, whatever links
// lie on the way, also when the device root itself is reached through a link.
TEST(Discovery, APathLeadingToTheNodeChoosesThePrinter) {
    // Two printers are needed, so that a choice which simply took the first one would fail: the
    // cases below that match anything expect index 1.
    FakeUsbTree tree;
    tree.AddPrinter(Printer(0));
    FakeUsbPrinter second = Printer(1);
    second.serial = "VP000002";
    tree.AddPrinter(second);
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString devLink = links.filePath("dev");
    ASSERT_TRUE(QFile::link(tree.DevRoot(), devLink));
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos(tree.SysfsRoot(), devLink);
    ASSERT_EQ(printers.size(), 2);
    // The node keeps the root as the caller gave it, link included. Comparing path texts alone
    // would therefore miss the same node named through the real device root.
    ASSERT_EQ(printers[1].node, QFile::encodeName(devLink + "/usb/lp1"));

    ASSERT_TRUE(QFile::link(tree.NodePath(1), links.filePath("printer")));
    ASSERT_TRUE(QFile::link(links.filePath("printer"), links.filePath("printer-again")));
    // The target is not created, so the link exists but leads nowhere; it must choose no printer
    // and cause no error.
    ASSERT_TRUE(QFile::link(links.filePath("unplugged"), links.filePath("dangling")));
    QFile unrelated(links.filePath("unrelated"));
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    const struct {
        const char* name;
        QString choice;
        int chosen;  // index into printers, -1 for none
    } cases[] = {
        {"node as listed", devLink + "/usb/lp1", 1},
        {"node without the linked device root", tree.NodePath(1), 1},
        {"link to the node", links.filePath("printer"), 1},
        {"link to a link to the node", links.filePath("printer-again"), 1},
        {"serial number", QStringLiteral("VP000002"), 1},
        {"dangling link", links.filePath("dangling"), -1},
        {"unrelated file", links.filePath("unrelated"), -1},
        {"node that does not exist", devLink + "/usb/lp7", -1},
    };
    for (const auto& c : cases) {
        const UsbPrinterInfo* chosen = ChoosePrinter(printers, QFile::encodeName(c.choice));
        // ChoosePrinter returns a pointer into the list, so subtracting the start of the list
        // gives the index. That holds only while the list is unchanged, which is why it is const
        // here.
        EXPECT_EQ(chosen == nullptr ? -1 : int(chosen - printers.data()), c.chosen) << c.name;
        // The check of a single printer must agree with the choice from the whole list: true for
        // the second printer exactly when index 1 is expected.
        EXPECT_EQ(IsChosenPrinter(printers[1], QFile::encodeName(c.choice)), c.chosen == 1)
            << c.name;
    }
}

// The NoPrinter case above empties the lists. Here the root is a bare folder, then one that does
// not exist, and both lists must keep their contents, even with unequal lengths.
TEST(Discovery, LeavesTheListsAloneWithoutAPrinterDriver) {
    QTemporaryDir emptyRoot;
    QList<QByteArray> descriptions{"kept"};
    QList<QByteArray> paths{"kept", "too"};
    FindUsbPrinters(descriptions, paths, emptyRoot.path(), emptyRoot.path());
    FindUsbPrinters(descriptions, paths, emptyRoot.path() + "/nowhere", emptyRoot.path());
    EXPECT_EQ(descriptions, QList<QByteArray>{"kept"});
    EXPECT_EQ(paths, (QList<QByteArray>{"kept", "too"}));
}

TEST(Discovery, AnUnlistableClassFolderEndsTheCommand) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/class"));
    QFile notAFolder(root.path() + "/class/usbmisc");
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    // A file where the class folder belongs reads as "no printer driver": silent.
    QList<QByteArray> descriptions, paths;
    EXPECT_NO_THROW(FindUsbPrinters(descriptions, paths, root.path(), root.path()));

    // A loop of links cannot be listed: that is an error of the system, shown to the technician.
    ASSERT_TRUE(QFile::remove(root.path() + "/class/usbmisc"));
    // The link points to itself, so following it fails with an error other than "not found". The
    // plain file had to go first, because QFile::link does not replace an existing name.
    ASSERT_TRUE(QFile::link(root.path() + "/class/usbmisc", root.path() + "/class/usbmisc"));
    EXPECT_THROW(FindUsbPrinters(descriptions, paths, root.path(), root.path()), CommandError);
}

TEST(Discovery, TakesItsRootsFromTheEnvironment) {
    FakeUsbTree tree;
    tree.AddPrinter(Printer(3));
    DiscoveryRoots roots(tree);
    QList<QByteArray> descriptions, paths;
    MachinePrinterAccess machine;
    FindUsbPrinters(machine, descriptions, paths);
    EXPECT_EQ(paths, QList<QByteArray>{tree.DevicePath(Printer(3))});
    EXPECT_EQ(descriptions, QList<QByteArray>{kNamed});
}

}  // namespace
