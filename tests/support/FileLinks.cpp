/*
 * Makes file and folder links that a program without special rights can make, and removes folder
 * trees without following links. makeLink makes a symbolic link on Linux, and a junction or
 * symbolic link on Windows. Under Wine it falls back to the host's ln, run through runUnixProgram.
 * It then polls until the link resolves to the target. removeTree uses the host's rm under Wine,
 * and elsewhere on Windows a recursive walk that deletes reparse points as themselves.
 */
#include "support/FileLinks.h"

#include "support/WindowsHeaders.h"

#include <chrono>
#include <system_error>
#include <thread>

#ifdef _WIN32
 #include <winioctl.h>
 #include <cstring>
 #include <vector>
#endif

namespace fs = std::filesystem;

namespace kestrune::testing_support
{
namespace
{
// True only when both paths exist and resolve to the same file; any error, such as a missing link,
// counts as false.
bool leadsTo (const fs::path& link, const fs::path& target)
{
    std::error_code error;
    return fs::equivalent (link, target, error) && ! error;
}

#ifdef _WIN32
// A junction: a mount-point reparse point on an empty folder, with the absolute target.
std::string makeJunction (const fs::path& target, const fs::path& link)
{
    std::error_code error;
    // create_directory also returns false when the folder already exists, so a junction is only
    // put on a folder made here.
    if (! fs::create_directory (link, error))
        return "cannot make the folder " + link.u8string() + ": " + error.message();

    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself rather than what it may lead to, and
    // backup semantics let CreateFileW open a folder at all.
    const HANDLE folder = CreateFileW (link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return "cannot open the folder " + link.u8string();

    // The substitute name is the NT form of the absolute target; the print name is the same path
    // as users see it.
    const std::wstring substitute = L"\\??\\" + fs::absolute (target).wstring();
    const std::wstring print = fs::absolute (target).wstring();
    const auto substituteBytes = (WORD) (substitute.size() * sizeof (wchar_t));
    const auto printBytes = (WORD) (print.size() * sizeof (wchar_t));

    // REPARSE_DATA_BUFFER's mount-point form: tag, data length, reserved, four offsets and
    // lengths, then both names, each followed by a NUL.
    const WORD pathBytes = (WORD) (substituteBytes + printBytes + 2 * sizeof (wchar_t));
    const WORD dataBytes = (WORD) (4 * sizeof (WORD) + pathBytes);
    // The zero fill supplies the reserved word and the NUL after each name.
    std::vector<unsigned char> buffer (8 + dataBytes, 0);
    auto put16 = [&buffer] (std::size_t at, WORD value) { std::memcpy (buffer.data() + at, &value, sizeof value); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy (buffer.data(), &tag, sizeof tag);
    put16 (4, dataBytes);
    // Name offsets count from the name area at byte 16, so the substitute name starts at 0 there.
    put16 (8, 0);
    put16 (10, substituteBytes);
    // The print name follows the substitute and its NUL; in the example above it starts at 16+2 =
    // 18.
    put16 (12, (WORD) (substituteBytes + sizeof (wchar_t)));
    put16 (14, printBytes);
    std::memcpy (buffer.data() + 16, substitute.data(), substituteBytes);
    std::memcpy (buffer.data() + 16 + substituteBytes + sizeof (wchar_t), print.data(), printBytes);

    DWORD returned = 0;
    const bool made = DeviceIoControl (folder, FSCTL_SET_REPARSE_POINT, buffer.data(), (DWORD) buffer.size(), nullptr, 0,
                                       &returned, nullptr);
    // The error is read before CloseHandle, which could overwrite it.
    const auto code = GetLastError();
    CloseHandle (folder);
    if (made)
        return {};

    // On failure the empty folder is removed, so the link path is free again.
    fs::remove (link, error);
    return "no junction (error " + std::to_string (code) + ")";
}

bool underWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

// The Unix name of a path under Wine; its last part need not exist.
std::string unixName (const fs::path& path)
{
    using GetUnixName = char* (CDECL*) (const wchar_t*);
    // The lookup finds wine_get_unix_file_name only under Wine; elsewhere it yields null and the
    // name stays empty.
    const auto getUnixName = reinterpret_cast<GetUnixName> (
        GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name"));
    if (getUnixName == nullptr)
        return {};

    // Only the parent is converted, because the last part need not exist yet; the returned text is
    // copied and then freed from the process heap.
    char* parent = getUnixName (fs::absolute (path).parent_path().c_str());
    if (parent == nullptr)
        return {};
    std::string name = std::string (parent) + "/" + path.filename().u8string();
    HeapFree (GetProcessHeap(), 0, parent);
    return name;
}

// Wine runs a Unix program named by its Windows path (Z: is the root folder), with the
// arguments as given. It does not wait for it, so callers wait for its effect.
std::string runUnixProgram (const std::wstring& program, const std::vector<std::string>& arguments)
{
    // Each argument is converted from UTF-8 to wide text and wrapped in quotes.
    std::wstring command = program;
    for (const auto& argument : arguments)
        command += L" \"" + fs::u8path (argument).wstring() + L"\"";

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // The command line is passed as writable memory because CreateProcessW may change it.
    if (! CreateProcessW (nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return "cannot run " + fs::path (program).u8string() + " (error " + std::to_string (GetLastError()) + ")";
    // The wait is capped at 30 seconds and its outcome is not checked; only a failure to start is
    // reported.
    WaitForSingleObject (process.hProcess, 30000);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return {};
}

std::string makeUnixLink (const fs::path& target, const fs::path& link)
{
    const auto unixTarget = unixName (target);
    const auto unixLink = unixName (link);
    if (unixTarget.empty() || unixLink.empty())
        return "no Unix names for the paths";
    // The -- stops a path that begins with a dash from being read as an option.
    return runUnixProgram (L"Z:\\bin\\ln", { "-s", "--", unixTarget, unixLink });
}

// Junctions and symbolic links are removed as themselves, never entered.
void removeWindowsTree (const fs::path& path)
{
    const auto attributes = GetFileAttributesW (path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;

    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only plain folders are entered; a junction or folder symlink carries the reparse flag and is
    // removed as a leaf.
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    {
        std::error_code error;
        // Children are gathered before any removal, so the iterator never walks a folder that is
        // changing under it.
        std::vector<fs::path> children;
        for (fs::directory_iterator entry (path, error), end; ! error && entry != end; entry.increment (error))
            children.push_back (entry->path());
        for (const auto& child : children)
            removeWindowsTree (child);
    }

    // Any folder, reparse point or not, goes through RemoveDirectoryW, which removes a junction
    // without touching its target.
    if (folder)
        RemoveDirectoryW (path.c_str());
    else
        DeleteFileW (path.c_str());
}
#endif
} // namespace

std::string makeLink (const fs::path& target, const fs::path& link)
{
    std::string problem;
#ifdef _WIN32
    // A folder target gets a junction, which needs no rights; a file gets a symbolic link, which
    // can fail without developer mode.
    if (fs::is_directory (target))
        problem = makeJunction (target, link);
    else if (! CreateSymbolicLinkW (link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        problem = "no symbolic link (error " + std::to_string (GetLastError()) + ")";

    // Under Wine a reported success can leave nothing behind, so the link is checked, and a host
    // link replaces any earlier outcome.
    if (! leadsTo (link, target) && underWine())
        problem = makeUnixLink (target, link);
#else
    std::error_code error;
    fs::create_symlink (target, link, error);
    if (error)
        problem = error.message();
#endif
    if (! problem.empty())
        return problem;

    // The link is polled every 20 ms for up to 30 seconds, because a host ln under Wine may finish
    // after its launch returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! leadsTo (link, target))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return "the link " + link.u8string() + " does not lead to " + target.u8string();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return {};
}

void removeTree (const fs::path& folder)
{
#ifdef _WIN32
    // What Wine shows of a Unix link cannot be told from what it leads to, so Unix removes it.
    if (underWine())
    {
        const auto unixFolder = unixName (folder);
        // If no Unix name is found or rm cannot start, nothing is removed and the function returns
        // without a report.
        if (unixFolder.empty() || ! runUnixProgram (L"Z:\\bin\\rm", { "-rf", "--", unixFolder }).empty())
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        // The folder is polled until it disappears or 30 seconds pass; either way the function
        // then returns.
        while (GetFileAttributesW (folder.c_str()) != INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return;
    }
    removeWindowsTree (folder);
#else
    // Errors are ignored, so a partly removed tree is left as it is.
    std::error_code ignored;
    fs::remove_all (folder, ignored); // links are removed, not followed
#endif
}
} // namespace kestrune::testing_support
