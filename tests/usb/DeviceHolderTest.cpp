#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "usb/DeviceHolder.h"

namespace {

// A process tree of the shape /proc has: PID/comm, PID/cmdline and PID/fd/N links to the files
// the process holds.
class FakeProcessTree {
public:
    QString Root() const { return folder_.path(); }

    void AddProcess(qint64 pid, const QByteArray& comm, const QByteArray& cmdline,
                    const QStringList& openFiles) {
        const QString dir = ProcessDir(pid);
        ASSERT_TRUE(QDir().mkpath(dir + "/fd"));
        Write(dir + "/comm", comm + '\n');
        Write(dir + "/cmdline", cmdline);
        for (qsizetype n = 0; n < openFiles.size(); ++n)
            ASSERT_TRUE(QFile::link(openFiles[n], dir + "/fd/" + QString::number(n)));
    }
    // A process whose open files cannot be listed (another user's, or one that ended).
    void AddClosedProcess(qint64 pid) {
        ASSERT_TRUE(QDir().mkpath(ProcessDir(pid)));
        Write(ProcessDir(pid) + "/comm", "hidden\n");
        Write(ProcessDir(pid) + "/fd", {});  // not a folder: listing it fails
    }

private:
    QString ProcessDir(qint64 pid) const { return Root() + '/' + QString::number(pid); }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder_;
};

TEST(DeviceHolder, FindsTheFirstOtherProcessHoldingTheSameFile) {
    QTemporaryDir dev;
    const QString node = dev.filePath("lp0");
    const QString other = dev.filePath("lp1");
    for (const QString& path : {node, other, dev.filePath("lp2")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The holder opened the node through another way to it.
    ASSERT_TRUE(QFile::link(dev.path(), dev.filePath("linked")));

    FakeProcessTree proc;
    ASSERT_TRUE(QDir().mkpath(proc.Root() + "/self/fd"));
    // Ourselves: not another program.
    proc.AddProcess(getpid(), "usb_tests", "", {node, dev.filePath("lp2")});
    proc.AddClosedProcess(7);
    proc.AddProcess(9, "bash", "bash", {other, "/nowhere"});
    proc.AddProcess(
        40, "KorvexFirmwareU",
        QByteArray("/usr/bin/KorvexFirmwareUpgrade") + '\0' + "--virtual-printer" + '\0',
        {other, dev.filePath("linked/lp0")});
    proc.AddProcess(120, "ipp-usb", "ipp-usb", {node});

    const std::optional<DeviceHolder> holder =
        FindDeviceHolder(QFile::encodeName(node), proc.Root());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, 40);
    // The kernel cut the name short; the command line completes it.
    EXPECT_EQ(HolderText(*holder).toStdString(), "KorvexFirmwareUpgrade, process 40");

    EXPECT_FALSE(FindDeviceHolder(QFile::encodeName(dev.filePath("lp2")), proc.Root()));
    const std::optional<DeviceHolder> lp1 = FindDeviceHolder(QFile::encodeName(other), proc.Root());
    ASSERT_TRUE(lp1);
    EXPECT_EQ(HolderText(*lp1).toStdString(), "bash, process 9");
}

}  // namespace
