#pragma once

#include <QByteArray>
#include <cstdint>

#include "usb/PrinterLink.h"

// One ACL exchange on an open printer link: one request
// written, then at most one reply block of up to 1024 bytes read. Callers that expect more read
// the following transfers themselves before their next request. Input still waiting from an
// earlier exchange is read and dropped before each request, so that it cannot pass for the
// answer ("ACL: Discarded N bytes: <hex>" at level 10). The raw reply and its header words are
// traced at level 10; nothing here opens, closes or checks the connection.
// A printer that does not take the request within the write wait, or sends nothing at all within
// the read wait, ends the command there with PrinterSilenceError (after "ACL: Return 0 data"
// for the read); a reply that came empty is returned empty.

// Text request (OID query or assignment). A reply of 0 bytes shows "ACL: Return 0 data" in
// the event log. The reply payload, empty when the printer sent nothing.
QByteArray SendAclText(PrinterLink& link, uint16_t code, const QByteArray& text);

// Block request: the first `count` bytes of `block` follow the code. A reply of 0 bytes is
// noted as a hidden trace only. The reply payload, empty when the printer sent nothing.
QByteArray SendAclData(PrinterLink& link, uint16_t code, const QByteArray& block, uint32_t count);

// As SendAclData, but reads nothing: gives the printer 100 ms with the request (the window
// handles its events meanwhile), then "Ok".
QByteArray SendAclDataNoReply(PrinterLink& link, uint16_t code, const QByteArray& block,
                              uint32_t count);

inline constexpr int kReplyBlockSize = 1024;

// No answer the printer gives is longer than this. An answer that goes on past it (a printer
// sending a runaway value or file) ends the command with PrinterAnswerError rather than flowing
// into the answers of the requests that follow; so does more input than this still waiting
// before a request.
inline constexpr int kAnswerLimit = 64 * 1024;

// One further transfer of an answer (a file's content): one read of up to kReplyBlockSize
// bytes, empty when nothing came; a wait cut short by the program's stop throws CommandStopped,
// so that part of an answer never passes for all of it.
QByteArray ReadTransfer(PrinterLink& link);

// The one transfer that follows a reply (an OID value, the build text): one read of up to
// kReplyBlockSize bytes, as ReadTransfer. A read that fills the whole block may be the
// start of a longer answer; its rest is dropped (as the cut value's tail, traced), waiting until
// the printer has been quiet for 100 ms.
QByteArray ReadFollowingTransfer(PrinterLink& link);

// Drops what is left of an answer of which `received` bytes were read, as above.
void DropRestOfAnswer(PrinterLink& link, qsizetype received);
