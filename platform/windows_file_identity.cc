// File identity on Windows: the volume's serial number and the file index,
// which NTFS keeps for the life of the file.
#include <io.h>

#include "platform/file_identity.h"
#include "platform/win32_types.h"

bool platform_file_identity(std::FILE* stream, FileIdentity* identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}
