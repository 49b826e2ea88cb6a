#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The two files that carry a number list across program runs, both in the
// working directory:
//  - the resume copy "resume_backup.csv": the lines of the last imported
//    list without its title line, UTF-8 without a mark, LF line ends;
//  - "resume.txt": "resume_backup.csv,{position}", no line end, where the
//    resume position counts the entries of the copy that are done.

// What resume.txt says.
struct ResumeState {
    std::string list_file;   // always "resume_backup.csv" when we wrote it
    std::size_t position = 0;
};

// A resume.txt that exists but cannot be used; the message says why.
struct ResumeStateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::filesystem::path& resume_state_path(); // resume.txt
const std::filesystem::path& resume_copy_path();  // resume_backup.csv

// The lines of a chosen list as the resume copy keeps them: read as UTF-8
// (or CP932, converted), a byte-order mark dropped, CR LF and lone CR
// turned into LF. Throws std::system_error or Utf8Error.
std::string read_list_lines(const std::filesystem::path& file);
// The same for text already read.
std::string with_lf_line_ends(std::string_view text);

// The first line of such text, without its line end, and the text after it.
std::string_view first_line(std::string_view lines);
std::string_view without_first_line(std::string_view lines);

// Replaces the resume copy with `lines` (temporary file and rename, so a
// crash leaves the old copy or the new one) and drops the done entries of
// the list before it. Throws filesystem_error.
void write_resume_copy(std::string_view lines);

// The progress display's real total: the lines of the resume copy that are
// not blank once trimmed. None when there is no copy or it cannot be read
// as UTF-8 text; the caller then counts with its own total.
std::optional<std::size_t> count_resume_copy_lines();

// Writes resume.txt with `position` when a resume copy exists (and returns
// true); without one it leaves resume.txt alone. Throws filesystem_error.
bool store_resume_position(std::size_t position);

// The run's checkpoint, written after every finished number so that a run
// killed at any moment loses nothing: `position` (every entry before it is
// done) into resume.txt and the entries done beyond it, one per line, into
// "resume_done.txt", which is written first. Only when a resume copy exists.
// Throws filesystem_error.
const std::filesystem::path& resume_done_path();  // resume_done.txt
bool store_run_checkpoint(std::size_t position, const std::vector<std::size_t>& done_beyond);

// The entries listed in resume_done.txt; lines that are no entry number are
// passed over. Empty when there is no such file.
std::vector<std::size_t> read_resume_done();

// What resume.txt holds, when both it and the resume copy exist and its
// trimmed text has a comma; none otherwise (nothing to resume, nothing to
// report). Throws ResumeStateError for a position that is not a whole
// number, Utf8Error or std::system_error when the file cannot be read. A
// negative position reads as 0; one past any list's end as the largest size,
// so the list counts as finished.
std::optional<ResumeState> read_resume_state();
