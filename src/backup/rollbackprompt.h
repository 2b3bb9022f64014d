#pragma once

#include <QString>

class QWidget;

// What became of a rollback folder left by an interrupted restore.
enum class RollbackOutcome {
    None,    // there was none
    PutBack, // the user chose to put the data back; done, the folder is gone
    Kept,    // kept for the user under a name of its own beside the data folder
    Left,    // left where it is (no answer, or the user declined); asked again next start
    Failed,  // the chosen action failed; the folder is still there and the user was told
};

namespace rollbackprompt {

// At start-up, before the data is loaded: finds a rollback folder of the data folder and asks through the
// dialog seams whether to put it back. Nothing is deleted unless the user says so.
RollbackOutcome offerLeftoverRollback(QWidget* parent, const QString& dataDir);

} // namespace rollbackprompt
