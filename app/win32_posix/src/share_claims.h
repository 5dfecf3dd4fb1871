/* Share modes between every opener that goes through the layer, in this
 * process and in others. An opener with data access that shares nothing
 * takes an exclusive flock on its description; every other opener with
 * data access takes a shared one, so that each of the two sees the other.
 * Those that share something also take open-file-description read locks
 * on marker bytes far beyond any data, one per thing they do ("has read",
 * "has write") and per thing they forbid ("denies read", "denies write"),
 * and then look for the opposite markers held by other descriptions. The
 * claims end when the description is closed or its holder dies. */
#ifndef W32P_SHARE_CLAIMS_H
#define W32P_SHARE_CLAIMS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marker bytes start here; other users of high locks stay below. */
#define W32P_SHARE_MARKER_BASE (1LL << 62)
/* The byte of the gate that openers in conflict look again behind. */
#define W32P_SHARE_GATE_BYTE (W32P_SHARE_MARKER_BASE + 4)

/* Takes the claims of an opener of fd (a description of its own, readable,
 * and writable too for a writer) with that access and FILE_SHARE_* mask: 0,
 * ERROR_SHARING_VIOLATION when they conflict with another opener's, or
 * another code. */
DWORD w32p_share_claim(int fd, BOOL reads, BOOL writes, DWORD share);

/* Ends the claims on fd now, as the close of its description would: for a
 * description that a mapping's descriptor or a view keeps open after its
 * file handle is closed. */
void w32p_share_release(int fd);

#ifdef __cplusplus
}
#endif

#endif
