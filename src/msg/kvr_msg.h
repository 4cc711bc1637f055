// Numbered diagnostic messages: every text the library prints is one of the
// 62 numbered messages, looked up in the "kvr_msg.cat" catalogue when one
// can be opened and otherwise taken from the built-in table.
//
// A fatal report is a blank line (__libkvr_print(1, 0, 0)), one or more
// message lines and another blank line on standard error, then exit(1) or
// abort().
#ifndef MORVAT_MSG_KVR_MSG_H
#define MORVAT_MSG_KVR_MSG_H

#ifdef __cplusplus
extern "C" {
#endif

// Number of messages; valid numbers are 0 .. kvr_msg_count - 1.
enum { kvr_msg_count = 62 };

// The text of message n: the catalogue's when a catalogue is open and has
// it, else the built-in one; the empty text for 0. The first lookup of a
// non-zero number opens the catalogue (once per process).
const char *kvr_ptr_msg(int n);

// The text of message n formatted with `count` printf arguments into a
// 512-byte process-wide buffer (cut to 511 characters), or the text itself
// when count is 0. Prints nothing.
const char *__libkvr_get_msg(int n, int count, ...);

// Prints message n (formatted with `count` arguments when count > 0) and a
// newline on standard error for stream 1, on standard output otherwise;
// message 0 prints the newline alone. Returns what the print returns.
int __libkvr_print(int stream, int n, int count, ...);

#ifdef __cplusplus
}
#endif

#endif
