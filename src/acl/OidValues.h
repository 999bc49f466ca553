#pragma once

#include <QByteArray>

// The OIDs the program reads and writes, and the pure conversions of their texts.

inline constexpr char kOidPrintName[] = "OID_PLATFORM_PRINT_NAME_STRING";
inline constexpr char kOidProductModel[] = "OID_PLATFORM_PRODUCT_MODEL";
inline constexpr char kOidSerialNumber[] = "OID_PLATFORM_PRODUCT_SERIAL_NUM";
inline constexpr char kOidFirmwareVersion[] = "OID_PLATFORM_FW_VERSION";
inline constexpr char kOidEngineVersion[] = "OID_PLATFORM_ENG_FW_VERSION";
inline constexpr char kOidMemorySize[] = "OID_MEMORY_TOTAL_SIZE_IN_MBYTES";
inline constexpr char kOidMacAddress[] = "OID_NETWORK_MAC_ADDRESS";
inline constexpr char kOidLanguageCode[] = "OID_PLATFORM_LANGUAGE_CODE";
inline constexpr char kOidRestoreFlag[] = "OID_PLATFORM_RESTORE_FLAG";

// "<!--#ssi IDr " + name + " -->"
QByteArray OidQueryText(const QByteArray& name);

// The model number text as the identity report shows it: a single NUL means "no model number"
// (empty result). Otherwise a signed 64-bit decimal (leading blanks and tabs, an optional sign, the
// digits, optionally ended by a NUL) rendered in upper-case hexadecimal with at least four digits,
// negatives as 64-bit two's complement; a 16-digit rendering keeps its last 8 digits. Anything
// else throws PrinterAnswerError (a CommandError) naming the value, its control bytes as \xNN.
QByteArray ProductModelFromValue(const QByteArray& value);
