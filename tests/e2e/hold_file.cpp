// Holds a file open for a while as a mailer or an editor does on Windows,
// sharing it for reading only, so that no other program may delete, rename
// or change it meanwhile:
//   hold_file <file> <milliseconds> <ready mark> [alone]
// With "alone" it shares the file with nobody, not even readers, as some
// mailers do while they write. The ready mark is made once the file is
// held; the file is let go when the time is up. Status 0, or 1 when the
// file cannot be held.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const DWORD share = argc == 5 ? 0 : FILE_SHARE_READ;
    HANDLE held = ::CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE mark = ::CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(mark);
    ::Sleep(static_cast<DWORD>(std::atol(argv[2])));
    ::CloseHandle(held);
    return 0;
}
