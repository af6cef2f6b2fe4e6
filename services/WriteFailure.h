#pragma once

// Why the last write of a book, or of a file of its sync folder, failed: kept for the window that
// tells the user why a save failed and what to do about it. Written by the thread that saves and
// read once the save is done; the saves of the program run one after another.

namespace WriteFailure {

// A save begins: nothing has failed yet.
void Clear();
// A write failed; `systemError` is the system's error number (errno) behind it, as the writer
// reported it, 0 when the failure was none of the system's.
void Note(int systemError);
// The system's error number behind the last failed write since Clear; 0 when none failed or the
// failure was none of the system's.
int LastSystemError();

}  // namespace WriteFailure
