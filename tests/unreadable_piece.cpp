// The host's check reading a list that cannot be read: every read fails, as one of a file that
// the user may write but not read does on Windows.
#include "listing.h"

namespace zantro {

bool ReadPiece(HANDLE, char *, DWORD, DWORD *read)
{
    *read = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

} // namespace zantro
