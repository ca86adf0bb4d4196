#pragma once
// What each of the fetch worker's notes does to the catalogue. One function per note kind; each
// says whether the catalogue changed and what should be asked for next. Playing a stream and
// asking the worker belong to the application, which acts on the outcome.

#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/worker_note.h"

namespace reko {

struct NoteOutcome {
    bool changed = false;
    // Creators whose page would complete what the note left incomplete, each once, in order.
    std::vector<std::string> wanted_creators;
    // The stream note for the video being watched: the player should open it.
    std::optional<worker_note::Stream> play;

    // Adds the other's change and wanted creators, repeats dropped; its stream is left to the caller.
    void merge(NoteOutcome other);
};

NoteOutcome apply_note(Catalogue& model, worker_note::Segments note);
NoteOutcome apply_note(Catalogue& model, worker_note::Branding note);
NoteOutcome apply_note(Catalogue& model, worker_note::Dislikes note);
// The results replace the search page's; a search route is rewritten to name their query. A
// search that no source could answer shows what failed as the search error.
NoteOutcome apply_note(Catalogue& model, worker_note::SearchResults note);
NoteOutcome apply_note(Catalogue& model, worker_note::PlaylistPage note);
NoteOutcome apply_note(Catalogue& model, worker_note::Feed note);
NoteOutcome apply_note(Catalogue& model, worker_note::VideoDetails note);
// Up next for the video, whose own page stays as it was.
NoteOutcome apply_note(Catalogue& model, worker_note::RelatedVideos note);
NoteOutcome apply_note(Catalogue& model, worker_note::Comments note);
NoteOutcome apply_note(Catalogue& model, worker_note::ChannelPage note);
NoteOutcome apply_note(Catalogue& model, worker_note::Status note);
// Played only while the watch page shows that video; the catalogue then counts as playing.
NoteOutcome apply_note(Catalogue& model, worker_note::Stream note);
// Shown in the player's place while the watch page shows that video.
NoteOutcome apply_note(Catalogue& model, worker_note::StreamUnavailable note);
// Kept for the playlist or creator page, which shows it in place of its list.
NoteOutcome apply_note(Catalogue& model, worker_note::PageUnavailable note);
// Told as a notice and logged as a warning.
NoteOutcome apply_note(Catalogue& model, worker_note::MissingPart note);
NoteOutcome apply_note(Catalogue& model, worker_note::Log note);

NoteOutcome apply_note(Catalogue& model, WorkerNote note);

}  // namespace reko
