#pragma once

// Fills the table of entry editors.

namespace EntryEditors {

// Fills the table with every editor the program has, and the pickers' way of making a new
// classification. Called once by the main window; tests that open entries call it too. Calling
// it again changes nothing.
void RegisterEntryEditors();

}  // namespace EntryEditors
