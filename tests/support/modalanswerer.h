#pragma once

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessary::testsupport {

/// Answers each modal box or dialog as soon as it shows: the answer runs in the dialog's own event loop, so a
/// test never polls for dialogs and none is left open. The answer must close the dialog.
class ModalAnswerer : public QObject
{
public:
    using Answer = std::function<void(QWidget* modal)>;

    explicit ModalAnswerer(Answer answer)
        : m_answer(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    /// While off, dialogs that show are left to the test.
    void setEnabled(bool on) { m_enabled = on; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_enabled && event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* shown = static_cast<QWidget*>(watched);
            if (shown->isWindow() && shown->isModal()) {
                // NOTE: exec() shows the dialog before it enters its loop; the queued call runs in that loop.
                const QPointer<QWidget> modal = shown;
                QMetaObject::invokeMethod(
                    this,
                    [this, modal] {
                        if (modal && modal->isVisible())
                            m_answer(modal);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    Answer m_answer;
    bool m_enabled = true;
};

/// Answers a save dialog with path, typed into its name field as a user would: selectFile would wait for the
/// dialog's folder view to fill.
inline void typeSavePath(QFileDialog* dialog, const QString& path)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        qFatal("the save dialog has no name field");
    name->setText(path);
    // QFileDialog keeps accept() protected; through QDialog it is the same call.
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace tessary::testsupport
