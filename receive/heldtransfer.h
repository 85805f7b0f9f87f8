#pragma once

#include <QString>

namespace tessary {

/// Why a file could not be saved at path, in the window's words, judged after the failed write.
QString describeWriteFailure(const QString& path);

/// Where a transfer stands from its first header to its saved file. Only a saved file or the user's own word
/// ends it: a cancelled or failed save, or a file that does not rebuild yet, keeps every block.
class HeldTransfer
{
public:
    enum class State {
        Empty, ///< no transfer
        Collecting, ///< blocks are missing
        Checking, ///< every block is in but they do not rebuild the file: a block was read wrong
        AwaitingPath, ///< the file is rebuilt and the save dialog is asked for
        Held, ///< the file is rebuilt but not saved; the user may save it again
    };
    enum class Action {
        None,
        AskPath, ///< show the save dialog
        SayChecking, ///< tell the user that a block is being checked again
        AskPathAgain, ///< the dialog was cancelled: say so and show it again
        GiveUp, ///< cancelled too often: say the file is not saved and offer to save it again
        Save, ///< write the file to the path chosen
        NotComplete, ///< a path came while no rebuilt file waits for one
        Saved, ///< the file is written; the transfer is over
        Hold, ///< the save failed: keep the file and offer to save it again
    };

    /// Save dialogs cancelled in a row before the transfer is held with its save button.
    static constexpr int maxCancels = 6;

    State state() const { return m_state; }
    bool empty() const { return m_state == State::Empty; }

    /// A header was accepted.
    void begin();
    /// The last block came; rebuilt tells whether the blocks make the file.
    Action complete(bool rebuilt);
    /// A later copy of a block made the file.
    Action mended();
    /// The save dialog's answer.
    Action pathAnswered(bool cancelled);
    /// The outcome of writing the file.
    Action saveFinished(bool saved);
    /// The user asks to save a held file again; a cancel of that dialog holds it again at once.
    Action saveAgain();
    void clear();

private:
    State m_state = State::Empty;
    int m_answers = 0;
    bool m_askedByUser = false; ///< the dialog came from the save button: one cancel holds the file again
};

} // namespace tessary
