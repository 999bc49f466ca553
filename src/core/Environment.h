#pragma once

// Environment variables the program reads. They point a whole running program's printer
// discovery at another tree: the tests' and the demo printer's fake sysfs and device folders.

// Where sysfs is, instead of /sys.
inline constexpr char kSysfsRootVariable[] = "KORVEX_SYSFS_ROOT";
// Where the device nodes are, instead of /dev.
inline constexpr char kDevRootVariable[] = "KORVEX_DEV_ROOT";
