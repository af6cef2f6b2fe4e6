/*
 * Cuts an upload's body into records as it arrives and lays their contents end to end, in memory
 * or, once they outgrow a bound, in a file without a name. take() feeds the splitter, whose header
 * callback checks a record and notes where its content will start, and whose content callback
 * hands the bytes to keep(). An entry's offset counts within the joined contents, so it holds for
 * memory and file alike. finish() has to come before files(), because the last bytes bound for the
 * file wait in memory_ until it flushes them.
 */
#include "UploadSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace moxelserver {

namespace {

// Contents bound for the file are written in pieces of this size.
constexpr size_t kWriteBuffer = 256 << 10;

// A file that no one else can open, gone with its last descriptor; a named one, removed at once,
// where the file system has no unnamed files.
int unnamedFile(const std::string& folder) {
    const std::string where = folder.empty() ? "/tmp" : folder;
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three errors are how open() says that the file system or the kernel has no O_TMPFILE;
    // after another, such as a refused permission, a named file is not tried.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT))
        return fd;
    std::string path = where + "/upload-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(path.c_str());
    return fd;
}

}  // namespace

UploadSpool::UploadSpool(std::string folder, Limits limits, uint64_t inMemory)
    : folder_(std::move(folder)), limits_(limits), inMemory_(inMemory) {}

UploadSpool::~UploadSpool() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool UploadSpool::refuse(State why) {
    state_ = why;
    return heard();
}

bool UploadSpool::heard() const {
    return state_ == State::PartTooLarge || state_ == State::TooManyParts;
}

bool UploadSpool::take(const char* data, size_t size) {
    if (state_ != State::Reading)
        return heard();
    bool answer = true;
    splitter_.take(
        data, size,
        [this, &answer](uint64_t stamp, uint64_t bytes) {
            // What is still to come of the body, this record's header read.
            const uint64_t rest = limits_.body - std::min(limits_.body, splitter_.walked());
            if (bytes > limits_.partBytes) {
                refusedSize_ = bytes;
                answer = refuse(State::PartTooLarge);
                return false;
            }
            // With a body of 100 bytes of which 40 are walked, a record that claims 61 is refused
            // here, at its header. The part limit is tested first, so a record that fails both
            // tests is reported as too large.
            if (bytes > rest) {
                answer = refuse(State::Cut);
                return false;
            }
            if (bytes == 0)
                return true;
            if (stamp != 0 && ++parts_ > limits_.parts) {
                answer = refuse(State::TooManyParts);
                return false;
            }
            entries_.push_back({stamp, kept_, bytes});
            return true;
        },
        [this, &answer](const char* piece, size_t length, bool) {
            answer = keep(piece, length);
            return answer;
        });
    return answer;
}

bool UploadSpool::keep(const char* data, size_t size) {
    // Contents of exactly inMemory_ bytes stay in memory. The move comes before the new piece is
    // appended: toFile() writes out what was gathered so far, which keeps positions in the file
    // equal to the entries' offsets.
    if (fd_ < 0 && kept_ + size > inMemory_ && !toFile())
        return false;
    memory_.append(data, size);
    kept_ += size;
    return fd_ < 0 || memory_.size() < kWriteBuffer || flush();
}

bool UploadSpool::toFile() {
    fd_ = unnamedFile(folder_);
    if (fd_ < 0) {
        failure_ = std::string("cannot make a file for an upload: ") + std::strerror(errno);
        return refuse(State::WriteFailed);
    }
    memory_.reserve(kWriteBuffer);
    return flush();
}

bool UploadSpool::flush() {
    size_t at = 0;
    while (at < memory_.size()) {
        const ssize_t written = ::write(fd_, memory_.data() + at, memory_.size() - at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            failure_ = std::string("cannot write an upload: ") + std::strerror(errno);
            return refuse(State::WriteFailed);
        }
        at += static_cast<size_t>(written);
    }
    memory_.clear();
    return true;
}

bool UploadSpool::finish() {
    if (state_ != State::Reading)
        return false;
    if (!splitter_.whole())
        return refuse(State::Cut);
    if (fd_ >= 0) {
        if (!flush())
            return false;
        std::string().swap(memory_);
    }
    return true;
}

std::vector<StoredFile> UploadSpool::files(int64_t holds) const {
    std::vector<StoredFile> files;
    files.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        StoredFile file{entry.stamp, {}, entry.stamp == 0 ? holds : -1};
        if (fd_ < 0) {
            file.view = std::string_view(memory_).substr(entry.offset, entry.size);
        } else {
            file.source = this;
            file.offset = entry.offset;
            file.size = entry.size;
        }
        files.push_back(std::move(file));
    }
    return files;
}

bool UploadSpool::read(uint64_t offset, char* into, size_t size) const {
    while (size > 0) {
        // pread() may give fewer bytes than asked, so the loop goes on from where it stopped; 0
        // means that the file ends before the span does, which is a failure.
        const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace moxelserver
