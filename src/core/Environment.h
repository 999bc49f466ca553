#pragma once

// Environment variables the program reads. They point a whole running program's printer
// discovery at another tree: the tests' and the demo printer's fake sysfs and device folders.

// Where sysfs is, instead of /sys.
inline constexpr char kSysfsRootVariable[] = "KORVEX_SYSFS_ROOT";
// Where the device nodes are, instead of /dev.
inline constexpr char kDevRootVariable[] = "KORVEX_DEV_ROOT";

// Hidden overrides of the command-line program for its tests: how long a read waits for the
// printer's answer and a write for the printer to take data, in milliseconds (positive whole
// numbers; anything else is ignored). A test of a silent printer then takes a moment, not
// a minute.
inline constexpr char kReadWaitVariable[] = "KORVEX_READ_WAIT_MS";
inline constexpr char kWriteWaitVariable[] = "KORVEX_WRITE_WAIT_MS";

// How the demo printer plays the restart after an upgrade, for tests of a command that waits for
// it: "never" (it leaves the bus and does not come back), "old" (it comes back with the firmware
// version it had), "bootloader" (it comes back in boot-loader mode). Unset or anything else: it
// comes back with a newer firmware version. Several, separated by commas ("bootloader,new"):
// it restarts again a second after each return but the last.
inline constexpr char kDemoRebootVariable[] = "KORVEX_DEMO_REBOOT";

// How many printers the demo printer is (a whole number from 1 to 8; unset or empty: 1; anything
// else stops the demo with an error), for commands that work on several printers at once. They
// are one series on one bus, each on its node (lp0, lp1, ...) with serial numbers and MAC
// addresses counting up from the first's, and each restarts after its own upgrade.
inline constexpr char kDemoPrintersVariable[] = "KORVEX_DEMO_PRINTERS";

// A file in which the demo printers keep their firmware versions from one run of the program to
// the next, so that a second upgrade to the same firmware finds them current: a JSON object of
// serial number to version. They start with the versions it holds and write it anew as each comes
// back from a restart. Unset or empty: they start with their own versions and keep nothing.
inline constexpr char kDemoStateVariable[] = "KORVEX_DEMO_STATE";

// How long the window follows the printer's restart after an upgrade, in seconds (a whole number
// from 0; anything else is ignored): tests of the window that do not play a restart set 0, so
// the window neither reads the version before the transfer nor watches the bus afterwards.
inline constexpr char kRestartWaitVariable[] = "KORVEX_RESTART_WAIT_S";

// How many bytes one firmware write carries at most, overriding what the printer's way takes
// (a multiple of 2048, at least 2048; anything else is ignored): for the transfer benchmark, which
// compares write sizes, and for the check that the wire carries the same packets whatever the
// write size (2048 writes as the program did before it joined blocks).
inline constexpr char kBlockWriteVariable[] = "KORVEX_BLOCK_WRITE_BYTES";
