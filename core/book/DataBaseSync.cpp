/*
 * Writes and merges the files that carry a book's changes between its copies: parts with the
 * pending changes and full copies with the whole body. Writing runs through signedWrite, which
 * shows each byte to a SignatureStream on its way out and then appends a trailer naming the
 * signer. readSigned mirrors this: it observes the same bytes, finds the signer's key with keyOf
 * and passes the decoded blocks to mergeDecoded with options saying who signed. takeIn and
 * importBookFile can merge without a matching signature, under options that name no signer.
 */
#include <algorithm>
#include <optional>
#include <sstream>

#include "base/SigningKey.h"
#include "book/DataBase.h"
#include "book/HeldBody.h"
#include "book/PeopleChanges.h"
#include "book/Users.h"
#include "format/BodyReader.h"
#include "format/DatabaseFile.h"
#include "format/ObservedStream.h"
#include "format/SignedTrailer.h"
#include "format/SyncFile.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace FileVersion = format::FileVersion;
using format::SignedTrailer;

namespace {

// The entry type is tested first because the field number belongs to the database settings;
// another type may use the same number for a field of its own.
bool holdsSharedKey(const Storage::Block& block) {
    return block.entryType() == EntryType::kDatabaseSettings &&
           block.fields.count(DBSettingsField::kRetiredSharedKey) != 0;
}

}  // namespace

// Runs between decoding and the storage, in load as in the readers below, so that the retired
// field of a file does not enter the book. Blocks without the field stay as they are.
void DataBase::dropSharedKey(format::BlockList& blocks) {
    for (Storage::BlockPtr& block : blocks) {
        if (!holdsSharedKey(*block))
            continue;
        // The field is erased in a copy, which then takes the block's place in the list: whoever
        // else holds the old block by its pointer sees it unchanged.
        auto bare = std::make_shared<Storage::Block>(*block);
        bare->fields.erase(DBSettingsField::kRetiredSharedKey);
        block = std::move(bare);
    }
}

// Measures from the current position to the end and goes back: at position 100 of 1000 bytes the
// result is 900. An input that cannot tell its position gives 0, as one at its end does.
uint64_t DataBase::bytesLeft(std::istream& in) {
    const std::streamoff start = in.tellg();
    if (start < 0)
        return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A seek on a stream in a failed state does nothing, so the state is cleared before going
    // back.
    in.clear();
    in.seekg(start);
    return end > start ? static_cast<uint64_t>(end - start) : 0;
}

namespace {

// Writes a file through `key`'s signature for `signer` and appends its trailer; unsigned without a
// key.
format::Status signedWrite(std::ostream& out, const SigningKey* key, int64_t signer,
                           const std::function<format::Status(std::ostream&)>& write) {
    if (!key)
        return write(out);
    SignatureStream signature;
    // The signature sees the bytes as they pass to the output, so the file need not be held in
    // memory to be signed.
    format::ObservedOutput observed(out, [&](std::string_view bytes) { signature.add(bytes); });
    std::ostream through(&observed);
    if (format::Status s = write(through); !s.ok())
        return s;
    // The signer must be set before signedTail is taken. The tail is added after the body, the
    // order readSigned repeats; in another order the signature would not verify.
    SignedTrailer trailer;
    trailer.signer = signer;
    signature.add(trailer.signedTail());
    trailer.signature = signature.sign(*key);
    const std::string bytes = trailer.encode();
    // Written to the output itself and not through the observer: the trailer carries the signature
    // and is no part of the signed stream.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the state is looked at, so that a failure held back by buffering becomes a
    // failed status and the caller keeps its pending changes.
    out.flush();
    return out.good() ? format::Status()
                      : format::Status::writeFailed("the output failed while it was flushed");
}

}  // namespace

// Signs with the key of the login at the time of the call; snapshotWriter instead keeps the key it
// was made with.
format::Status DataBase::writeSigned(
    std::ostream& out, const std::function<format::Status(std::ostream&)>& write) const {
    return signedWrite(out, signingKey_.get(), signerId_, write);
}

namespace {

// Whether the file from the start of the input is a part (else it may be a full copy); the input
// is left at its start.
bool isPart(std::istream& in) {
    // The input must be at its start, as it is put back to position 0 and not to where it was. A
    // file shorter than the magic counts as no part, and the end-of-file state this leaves is
    // cleared before the seek.
    char magic[format::SyncHeader::kMagic.size()] = {};
    in.read(magic, sizeof magic);
    const bool part = in.gcount() == static_cast<std::streamsize>(sizeof magic) &&
                      std::string_view(magic, sizeof magic) == format::SyncHeader::kMagic;
    in.clear();
    in.seekg(0);
    return part;
}

Storage::MergeOptions undoable(Storage::MergeUndo* undo) {
    Storage::MergeOptions options;
    options.undo = undo;
    return options;
}

}  // namespace

// Leaves the pending changes as they are; clearing them is up to the callers, who know whether the
// whole write succeeded.
format::Status DataBase::encodeSyncFile(std::ostream& out) const {
    return guarded(DbResult::WriteFailed, [&] {
        std::string body;
        storage->writePendingChanges(body);
        const format::SyncHeader header{FileVersion::kCurrent, stamp};
        return writeSigned(out, [&](std::ostream& through) {
            return format::writeSyncFile(through, header, body, parallelism);
        });
    });
}

// The pending changes are forgotten only once their file is written: a change whose file failed
// goes into the next one.
DbResult DataBase::writeSyncFile(std::ostream& out) {
    if (storage->pendingChanges().empty()) {
        return finish({DbResult::NothingToExport, "no change is waiting to be written"});
    }
    const DbResult result = finish(encodeSyncFile(out));
    if (result == DbResult::Ok) storage->clearPendingChanges();
    return result;
}

DbResult DataBase::writeSyncFile(const std::filesystem::path& path) {
    // Asked before writeFile, so that with nothing to write the file at the path is not touched.
    if (storage->pendingChanges().empty()) {
        return finish({DbResult::NothingToExport, "no change is waiting to be written"});
    }
    const DbResult result =
        writeFile(path, [this](std::ostream& out) { return finish(encodeSyncFile(out)); });
    // This is writeFile's result, not just the encoder's: a file that could not be opened or
    // completed keeps the changes pending too.
    if (result == DbResult::Ok) storage->clearPendingChanges();
    return result;
}

DbResult DataBase::writeSnapshot(std::ostream& out) {
    return finish(snapshotWriter()(out));
}

// The returned function captures no DataBase, only the storage, the key and plain copies, so it
// can run after another login and still sign as the user of the moment it was made. The book's
// content, however, is taken when it runs.
std::function<format::Status(std::ostream&)> DataBase::snapshotWriter() const {
    const format::FileHeader header{format::FileHeader::kSize, FileVersion::kCurrent, stamp,
                                    createdDay};
    return [store = storage, key = signingKey_, signer = signerId_, header,
            parallelism = parallelism](std::ostream& out) {
        return guarded(DbResult::WriteFailed, [&] {
            // Taken at one moment under the lock, written without it (as writeDatabase).
            std::optional<HeldBody> held;
            {
                const auto lock = store->readLock();
                held.emplace(*store, parallelism);
            }
            const format::BlockBody& body = held->body();
            // Calls signedWrite with the captured key, since writeSigned would read the DataBase's
            // current one.
            return signedWrite(out, key.get(), signer, [&](std::ostream& through) {
                return format::writeDatabaseFile(through, header, body, parallelism);
            });
        });
    };
}

// A merge that leaves versions out is still Ok, as the others are merged: with 3 refused, the
// status is Ok, its text begins with "3" and `refused` is 3. Two entries with one key fail the
// merge, and `refused` is then not set.
format::Status DataBase::mergeDecoded(std::span<const Storage::BlockPtr> blocks,
                                      const Storage::MergeOptions& options, size_t& refused) {
    const Storage::MergeReport report = storage->mergeBlocks(blocks, options);
    if (!report) return keyOfTwoEntries();
    refused = report.refused;
    if (refused == 0) return {};
    return {DbResult::Ok, std::to_string(refused) +
                              " versions left out: their writer is no user of these books, may "
                              "not make that change here or did not sign the file"};
}

// readFile passes on only a code, so the full result is kept aside by the lambda. If the file
// cannot be opened, `merge` does not run and the result holds just the failure code.
MergeResult DataBase::mergeFile(const std::filesystem::path& path,
                                const std::function<MergeResult(std::istream&)>& merge) {
    MergeResult merged;
    merged.code = readFile(path, [&](std::istream& in) {
        merged = merge(in);
        return merged.code;
    });
    return merged;
}

// Gives the readers this book's stamp, where load gives none and takes over the stamp of the file.
format::Status DataBase::readFileBlocks(std::istream& in, FileKind kind,
                                        format::BlockList& blocks) const {
    if (kind == FileKind::kPart) {
        format::SyncHeader header;
        return format::readSyncFile(in, stamp, header, blocks, parallelism);
    }
    format::FileHeader header;
    return format::readDatabaseFile(in, FileVersion::kOldestSync, stamp, header, blocks,
                                    parallelism);
}

Storage::ProgramWrote DataBase::programWrites() const {
    // The occurrences the scheduler posts, as this book's scheduler would post them, and a
    // template's progress; nothing else, whatever copy sends it.
    return [scheduler = scheduler](const Storage::Block& version, const Storage::EntryPtr& live,
                                   const Storage::Entry& after) {
        // A transaction passes only if the book holds no live entry for it: the program may post
        // an occurrence but not change one.
        if (version.entryType() == EntryType::kTransaction) {
            const auto* occurrence = dynamic_cast<const Transaction*>(&after);
            return !live && occurrence && scheduler->isOccurrence(*occurrence);
        }
        if (version.entryType() == EntryType::kTemplateTransaction) {
            // A template needs a live predecessor that is not removed, against which the progress
            // is judged; a new template therefore does not pass as the program's.
            const auto* before = dynamic_cast<const TemplateTransaction*>(live.get());
            const auto* progressed = dynamic_cast<const TemplateTransaction*>(&after);
            return before && progressed && before->status() != Status::kRemoved &&
                   Scheduler::onlyProgress(*before, *progressed);
        }
        return false;
    };
}

// `workedOut` is the signer's key if keyOf had to derive it, and empty if the key is stored with
// the user. Only a full copy sets othersVouched, as its body holds the whole book and not just
// pending changes.
Storage::MergeOptions DataBase::signedBy(int64_t signer, FileKind kind,
                                         const std::string& workedOut,
                                         Storage::MergeUndo* undo) const {
    Storage::MergeOptions options = undoable(undo);
    options.signer = signer;
    options.othersVouched = kind == FileKind::kSnapshot;
    options.signerKeyWorkedOut = workedOut;
    options.programWrote = programWrites();
    return options;
}

MergeResult DataBase::readSigned(std::istream& in, FileKind kind, Storage::MergeUndo* undo) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        // The signature is taken as the reader goes, over every byte before where the trailer
        // would lie; the trailer must follow the body and end the file.
        const uint64_t size = bytesLeft(in);
        // Were the trailer 100 bytes long, a file of 1000 would be observed up to 900. A file
        // shorter than a trailer gives 0 and is handled as unsigned.
        const uint64_t end = size >= SignedTrailer::kSize ? size - SignedTrailer::kSize : 0;
        SignatureStream signature;
        format::ObservedInput observed(in, size, end,
                                       [&](std::string_view bytes) { signature.add(bytes); });
        std::istream file(&observed);
        if (format::Status read = readFileBlocks(file, kind, blocks); !read.ok())
            return read;
        dropSharedKey(blocks);
        // The reader may have stopped at the end of its input; with that state set, tellg would
        // give -1 and the trailer would be missed.
        file.clear();
        const std::streamoff bodyEnd = file.tellg();
        std::optional<SignedTrailer> trailer;
        // The body must end exactly where the trailer begins, and each byte before it must have
        // been observed. A body ending at 890 where 900 is expected leaves the file without a
        // trailer.
        if (bodyEnd >= 0 && static_cast<uint64_t>(bodyEnd) == end && size >= SignedTrailer::kSize &&
            observed.observed() == end) {
            std::string bytes(SignedTrailer::kSize, '\0');
            file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (file.gcount() == static_cast<std::streamsize>(bytes.size()))
                trailer = SignedTrailer::decode(bytes);
        }
        bool workedOut = false;
        // Empty for a signer the book does not know, or one with a password but no key here; the
        // file then goes the way of an unsigned one.
        const std::string key = trailer ? keyOf(trailer->signer, workedOut) : std::string();
        if (trailer && !key.empty()) {
            signature.add(trailer->signedTail());
            if (signature.verify(trailer->signature, key))
                return mergeDecoded(
                    blocks, signedBy(trailer->signer, kind, workedOut ? key : std::string(), undo),
                    result.refused);
        }
        // Parts from before the keys, and old ones of the book's own, come back from other copies
        // and the server: what the book holds already costs nothing to pass over.
        if (storage->holdsAll(blocks))
            return {DbResult::Ok,
                    "the file is signed by no key of this book but brings nothing the book does "
                    "not hold"};
        // takeIn relies on this code, and on nothing having been merged by then, to read the file
        // a second time.
        return {DbResult::InvalidPassword,
                kind == FileKind::kPart
                    ? "the part is signed by no key this book holds for its writer: nothing of "
                      "it is merged"
                    : "the full copy is signed by no key this book holds for its writer: "
                      "nothing of it is merged"};
    }));
    return result;
}

MergeResult DataBase::readSyncFile(std::istream& in, Storage::MergeUndo* undo) {
    return readSigned(in, FileKind::kPart, undo);
}

MergeResult DataBase::readSyncFile(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return readSyncFile(in, undo); });
}

MergeResult DataBase::importSnapshot(std::istream& in, Storage::MergeUndo* undo) {
    return readSigned(in, FileKind::kSnapshot, undo);
}

MergeResult DataBase::importSnapshot(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return importSnapshot(in, undo); });
}

// Looks at no signature and offers no undo: the options name no signer, and only what the program
// may write is set.
MergeResult DataBase::importBookFile(std::istream& in) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        if (format::Status read = readFileBlocks(in, FileKind::kSnapshot, blocks); !read.ok())
            return read;
        dropSharedKey(blocks);
        Storage::MergeOptions options = undoable(nullptr);
        options.programWrote = programWrites();
        return mergeDecoded(blocks, options, result.refused);
    }));
    return result;
}

MergeResult DataBase::takeIn(std::istream& in, Storage::MergeUndo* undo) {
    // Signed by a key the book holds by now (its writer's first login here made it): taken as
    // any signed file.
    const FileKind kind = isPart(in) ? FileKind::kPart : FileKind::kSnapshot;
    // Any result but InvalidPassword is final, including damage and a file that brings nothing
    // new.
    if (MergeResult signedFile = readSigned(in, kind, undo);
        signedFile.code != DbResult::InvalidPassword)
        return signedFile;
    in.clear();
    in.seekg(0);
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        if (format::Status read = readFileBlocks(in, kind, blocks); !read.ok())
            return read;
        dropSharedKey(blocks);
        // Such a file names its writers unchecked: what it says the administrator or the program
        // itself did to users and their rights is left out.
        size_t unvouched = 0;
        // The options keep references to `unvouched`, which the merge counts up as it asks for
        // each block, so the count is complete only after mergeDecoded returns.
        Storage::MergeOptions options = undoable(undo);
        options.programWrote = programWrites();
        options.wanted = [&](const Storage::Block& block) {
            if (block.entryType() != EntryType::kUser || writerVouchesForPeople(block.userId()))
                return true;
            ++unvouched;
            return false;
        };
        format::Status merged = mergeDecoded(blocks, options, result.refused);
        if (unvouched == 0 || !merged.ok())
            return merged;
        // The merge does not count the blocks filtered out here: 2 refused by it and 3 filtered
        // make 5, and the text replaces the one mergeDecoded gave.
        result.refused += unvouched;
        return {DbResult::Ok, std::to_string(result.refused) +
                                  " versions left out: changes of users named as the "
                                  "administrator's or the program's are taken from no file "
                                  "that no key of the book signed"};
    }));
    return result;
}

// Tells who wrote the first block from the headers alone, without merging or checking a signature,
// so the answer is only what the file claims. Input that cannot be read that far gives no writer.
std::optional<int64_t> DataBase::firstWriter(std::istream& in) {
    if (isPart(in)) {
        format::SyncHeader header;
        if (!format::SyncHeader::decode(in, header).ok())
            return std::nullopt;
    } else {
        format::FileHeader header;
        if (!format::FileHeader::decode(in, FileVersion::kOldestSync, header).ok() ||
            header.version == FileVersion::kLegacy)
            return std::nullopt;
        in.clear();
        // The offset counts from the start of the file, so the input must begin with it. A part
        // needs no seek: its first block is read from where decoding the header stopped.
        in.seekg(header.bodyOffset);
        if (!in)
            return std::nullopt;
    }
    format::BlockHeader first;
    if (!format::readFirstBlockHeader(in, first).ok())
        return std::nullopt;
    return first.userId;
}

}  // namespace moxel
