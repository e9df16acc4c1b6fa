/*
 * The check's reading of the patrol database, alone in its file: a test's build of the host
 * links a reader that fails in its place, for a list that cannot be read, which no file on
 * Wine gives.
 */
#include "listing.h"

namespace zantro {

bool ReadPiece(HANDLE file, char *buffer, DWORD size, DWORD *read)
{
    return ReadFile(file, buffer, size, read, nullptr);
}

} // namespace zantro
