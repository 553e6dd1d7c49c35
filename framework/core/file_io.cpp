/*
 * Reads whole files into strings and replaces files by way of a temporary one, so the target path
 * holds either the old text or the new. write_file_durably does this through the FileSystem
 * interface, in the order open, write, flush, close, rename. write_file_replacing runs it on the
 * real file system and then flushes the folder. Temporaries left by an interrupted write are known
 * by their suffix and can be removed later. An empty FsError means success.
 */
#include "framework/core/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace zq {

namespace {

// Used both to make and to recognise temporaries, so cleaning up looks for just the names that
// writing creates.
constexpr std::string_view k_temp_suffix = ".tmp";

std::string errno_text(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

SizedRead read_file_by_size(const std::filesystem::path& file, std::size_t max_bytes) {
    SizedRead r;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        r.error = ec.message();
        // Tells a caller that the size could not be had at all, as opposed to a file that is too
        // large or cannot be read.
        r.size_unknown = true;
        return r;
    }
    if (size > max_bytes) {
        r.error = "larger than " + std::to_string(max_bytes) + " bytes";
        return r;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Tests bad() and not fail(), because a short read sets the fail bit too. That only means the
    // file shrank after its size was taken, and the text is then cut to the bytes that came.
    if (!in.is_open() || in.bad()) {
        r.error = "cannot be read";
        return r;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    r.text = std::move(text);
    return r;
}

std::string read_open_file(std::istream& in, const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    std::string out;
    // The size serves as a hint for one large read; with no size the block loop below does all the
    // work.
    if (!ec) {
        out.resize(static_cast<std::size_t>(size));
        in.read(out.data(), static_cast<std::streamsize>(size));
        out.resize(static_cast<std::size_t>(in.gcount()));
        // Fewer bytes than expected, or none after them, means the end was reached. Otherwise the
        // stream holds more than the size said, as with a file that grew or one that reports size
        // 0, and reading goes on.
        if (in.gcount() < static_cast<std::streamsize>(size) || in.peek() == std::char_traits<char>::eof()) return out;
    }
    // The last block is usually short and makes read() fail, so gcount() decides whether there are
    // still bytes to keep.
    char block[1 << 14];
    while (in.read(block, sizeof block) || in.gcount() > 0) out.append(block, static_cast<std::size_t>(in.gcount()));
    return out;
}

FileRead PosixFileSystem::read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    FileRead r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist gets its own status, so a caller can tell it from one that is
        // there but cannot be opened.
        r.status = errno == ENOENT ? FileRead::Status::missing : FileRead::Status::failed;
        r.message = errno_text("cannot open", path);
        return r;
    }
    // Asks the open descriptor and not the path, so the file checked is the one read even if the
    // path is replaced meanwhile. A folder can be opened for reading and is turned away here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.status = FileRead::Status::failed;
        r.message = "not a regular file: " + path.string();
        ::close(fd);
        return r;
    }
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
        r.status = FileRead::Status::failed;
        r.message = "file too large: " + path.string();
        ::close(fd);
        return r;
    }
    std::string text;
    char buf[65536];
    // Reads until read() gives 0 and does not trust the size from above, which may have changed
    // since.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the call before any byte came, so it is simply tried again.
            if (errno == EINTR) continue;
            r.status = FileRead::Status::failed;
            r.message = errno_text("cannot read", path);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > max_bytes) {  // grew while being read
            r.status = FileRead::Status::failed;
            r.message = "file too large: " + path.string();
            ::close(fd);
            return r;
        }
    }
    ::close(fd);
    r.status = FileRead::Status::ok;
    r.text = std::move(text);
    return r;
}

FsError PosixFileSystem::open_new(const std::filesystem::path& path, Handle& out) {
    const bool owner = m_access == FileAccess::owner;
    // Without O_EXCL an existing file is emptied and reused, so a temporary left by an interrupted
    // write does not block the next one. The umask still narrows 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner ? 0600 : 0666);
    if (fd < 0) return errno_text("cannot create", path);
    // An existing file keeps its old mode through O_CREAT; make it private too.
    if (owner && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return errno_text("cannot protect", path);
    }
    out = fd;
    return std::nullopt;
}

// The system may take fewer bytes than offered, so the part written is dropped from the front and
// the rest is offered again until nothing is left.
FsError PosixFileSystem::write(Handle h, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(h, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string("cannot write: ") + std::strerror(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

FsError PosixFileSystem::sync(Handle h) {
    if (::fsync(h) != 0) return std::string("cannot flush: ") + std::strerror(errno);
    return std::nullopt;
}

FsError PosixFileSystem::close(Handle h) {
    // Worth reporting, since some file systems bring up a delayed write error only at close.
    if (::close(h) != 0) return std::string("cannot close: ") + std::strerror(errno);
    return std::nullopt;
}

FsError PosixFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The replacement takes the mode of the file it replaces.
    struct stat st {};
    // Done before the rename, so the target never shows up with the wrong mode. With no file at
    // `to` the new one keeps the mode it was created with, and with owner access it stays at 0600.
    // The mask drops the file type bits from st_mode.
    if (m_access == FileAccess::usual && ::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::chmod(from.c_str(), st.st_mode & 07777) != 0)
        return errno_text("cannot set the mode of", from);
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_text("cannot rename to", to);
    return std::nullopt;
}

// A rename changes the folder, so the folder has to be flushed as well for the new entry to
// survive a power loss.
FsError PosixFileSystem::sync_folder(const std::filesystem::path& dir) {
    // The parent path of a bare file name is empty, and open() does not take an empty path.
    const std::filesystem::path d = dir.empty() ? std::filesystem::path(".") : dir;
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno_text("cannot open folder", d);
    const int rc = ::fsync(fd);
    // close() may change errno, so the reason for a failed flush is kept across it.
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return errno_text("cannot flush folder", d);
    }
    return std::nullopt;
}

FsError PosixFileSystem::remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return errno_text("cannot remove", path);
    return std::nullopt;
}

// A folder that cannot be opened gives an empty list, not an error. The names are sorted because
// the iteration order is unspecified.
std::vector<std::string> PosixFileSystem::list(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

FsError PosixFileSystem::make_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    // An existing folder returns here with its mode untouched; the narrowing to its owner below is
    // for a newly made one.
    if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot create folder " + dir.string() + ": " + ec.message();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    return std::nullopt;
}

std::filesystem::path temporary_path_of(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    // += appends to the file name where /= would add a path part: a/b.dat becomes a/b.dat.tmp.
    // Staying in the same folder matters, because a rename cannot cross file systems.
    temp += k_temp_suffix;
    return temp;
}

bool is_temporary_name(std::string_view name) {
    // The name must be longer than the suffix, so a file called just ".tmp" does not count.
    return name.size() > k_temp_suffix.size() && name.ends_with(k_temp_suffix);
}

FsError write_file_durably(FileSystem& fs, const std::filesystem::path& target, std::string_view text,
                           std::size_t chunk) {
    const std::filesystem::path temp = temporary_path_of(target);
    FileSystem::Handle h = -1;
    if (auto e = fs.open_new(temp, h)) return e;
    // Returns the error that stopped the write; failures while cleaning up are dropped so they do
    // not hide it.
    auto abandon = [&](std::string why) -> FsError {
        (void)fs.close(h);
        (void)fs.remove(temp);
        return why;
    };
    // A chunk of 0 would never move `at` forward. With chunk 4, ten bytes go out as 4, 4 and 2,
    // since substr clips the last piece. An empty text skips the loop and leaves an empty file.
    chunk = std::max<std::size_t>(chunk, 1);
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        if (auto e = fs.write(h, text.substr(at, chunk))) return abandon(*e);
    }
    // Must come before the rename, or a crash could leave the target's name on a file whose bytes
    // never reached the disk.
    if (auto e = fs.sync(h)) return abandon(*e);
    // The handle is not to be closed a second time after a failed close, so this path removes the
    // file without going through abandon.
    if (auto e = fs.close(h)) {
        (void)fs.remove(temp);
        return e;
    }
    if (auto e = fs.rename(temp, target)) {
        (void)fs.remove(temp);
        return e;
    }
    return std::nullopt;
}

std::vector<std::string> remove_stale_temporaries(FileSystem& fs, const std::filesystem::path& dir) {
    std::vector<std::string> removed;
    for (const std::string& name : fs.list(dir)) {
        // remove() gives an empty error on success, so only names that are really gone are listed.
        // This must not run during a write into the same folder, as its temporary would match too.
        if (is_temporary_name(name) && !fs.remove(dir / name)) removed.push_back(name);
    }
    return removed;
}

std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view text) {
    PosixFileSystem fs(FileAccess::usual);
    if (auto e = write_file_durably(fs, target, text)) return "cannot write " + target.string() + ": " + *e;
    // The target already holds the new text here; an error means that the rename may not have
    // reached the disk.
    return fs.sync_folder(target.parent_path());
}

}  // namespace zq
