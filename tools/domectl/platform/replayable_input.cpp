// SPDX-License-Identifier: Apache-2.0
#include "platform/replayable_input.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "errors.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace domectl {

namespace {

// Lets input be read once and then again from the start, even when it comes from a pipe or a
// terminal. The constructor tests whether the input can seek and, if not, opens a scratch file.
// During the first pass read copies what it delivers into that file. After rewind, read takes its
// bytes from the scratch copy, or from the input itself when that can seek.
std::string reason() { return std::strerror(errno); }

int descriptor_of(std::FILE* file) {
#if defined(_WIN32)
    return _fileno(file);
#else
    return fileno(file);
#endif
}

// An unnamed file that goes away when it is closed.
std::FILE* open_scratch_file() {
#if defined(_WIN32)
    // The C runtime's tmpfile() writes to the drive's root, often not
    // writable; the user's temporary folder is.
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "dom", 0, path) == 0) {
        return nullptr;
    }
    // GetTempFileNameA has already created the file to reserve its name, so it is opened over the
    // existing one, now set to vanish on close.
    const HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // On success the descriptor owns the handle, and after _fdopen the stream owns the descriptor.
    // Each failure below therefore closes only the outermost owner.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
#else
    return std::tmpfile();
#endif
}

}  // namespace

ReplayableInput::ReplayableInput(const std::string& path)
    : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
#if defined(_WIN32)
        // Text mode would turn CR LF into LF and take a 0x1A byte for the end.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        file_ = stdin;
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            throw IoError("cannot open " + shown(path) + ": " + reason());
        }
        // Set only for a file opened here, so that standard input is not closed with the object.
        owned_ = true;
    }
    // A pipe or a terminal cannot seek: what is read is copied aside.
    seekable_ = std::fgetpos(file_, &start_) == 0 && std::fsetpos(file_, &start_) == 0;
    if (!seekable_) {
        copy_ = open_scratch_file();
        if (copy_ == nullptr) {
            const std::string why = reason();
            // The destructor does not run when a constructor throws, so the file is closed by
            // hand.
            if (owned_) {
                std::fclose(file_);
            }
            throw IoError("cannot make a scratch file for " + name_ + ": " + why);
        }
    }
}

ReplayableInput::~ReplayableInput() {
    if (copy_ != nullptr) {
        std::fclose(copy_);
        copy_ = nullptr;
    }
    if (owned_ && file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::size_t ReplayableInput::read(std::span<char> into) {
    std::FILE* from = replaying_ && copy_ != nullptr ? copy_ : file_;
    // A terminal's end (Ctrl-D) is told once: reading on would wait for a
    // second one.
    if (std::feof(from) != 0) {
        return 0;
    }
    const std::size_t count = std::fread(into.data(), 1, into.size(), from);
    // A short count alone may just be the end of the input; only the error mark makes it a
    // failure.
    if (count < into.size() && std::ferror(from) != 0) {
        throw IoError("cannot read " + (from == copy_ ? "the scratch copy of " : std::string()) +
                      shown(name_) + ": " + reason());
    }
    // Only the first pass is copied; when replaying, from is the copy itself.
    if (from == file_ && copy_ != nullptr && count > 0 &&
        std::fwrite(into.data(), 1, count, copy_) != count) {
        throw IoError("cannot keep a scratch copy of " + name_ + ": " + reason());
    }
    return count;
}

bool ReplayableInput::is_regular_file() const {
    struct stat status {};
    return fstat(descriptor_of(file_), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG;
}

bool ReplayableInput::is_terminal() const {
#if defined(_WIN32)
    return _isatty(descriptor_of(file_)) != 0;
#else
    return isatty(descriptor_of(file_)) != 0;
#endif
}

// Goes back to start_, the position at opening, which need not be 0 for redirected standard input.
// With a scratch copy only what was already read comes again: after 300 of 1000 bytes, the replay
// ends at 300.
void ReplayableInput::rewind() {
    replaying_ = true;
    std::FILE* from = copy_ != nullptr ? copy_ : file_;
    const bool back = copy_ != nullptr
                          ? std::fflush(copy_) == 0 && std::fseek(copy_, 0, SEEK_SET) == 0
                          : std::fsetpos(file_, &start_) == 0;
    if (!back) {
        throw IoError("cannot read " + shown(name_) + " again: " + reason());
    }
    // Seeking clears the end mark but not an error mark, which read would take for a new failure
    // at the next short count.
    std::clearerr(from);
}

}  // namespace domectl
