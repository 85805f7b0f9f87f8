#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <deque>

namespace tessary {

/// One code read in a camera frame: its text, error-correction level and corners in the frame's pixels.
struct CodeRead
{
    QString text;
    QString level;
    QPolygonF position;
};

/// A frame whose codes were not all read and the codes read in the frame next to it (text, level and corners
/// of each): the reader may find the frame's own codes at those places once it knows them.
struct BlendJob
{
    QImage frame;
    QStringList texts;
    QStringList levels;
    QList<QPolygonF> positions;
};

/// Keeps the last few camera frames in the order they came, with what the decoders made of them, and pairs
/// each frame that read fewer codes than its neighbour with the codes read beside it.
///
/// At 25 pictures a second many pictures stay on the screen for just one camera frame period; an exposure that
/// straddles both of their changes holds two pictures in near-even shares, and none of their codes reads. The
/// frames before and after it each show one of the two pictures, so knowing a code there separates the other
/// at the same place: in a picture of several codes every code is blended at once, and each is separated.
class BlendTracker
{
public:
    /// Frames remembered behind the newest; a read frame that falls out is of no more use.
    static constexpr int window = 12;
    /// Frames remembered while the oldest still waits for its decoder: on a loaded machine a blended grid frame
    /// may keep its decoder for longer than the window's frames take to come, and its neighbours' codes are what
    /// separates it.
    static constexpr int windowWhileReading = 3 * window;
    /// Jobs sent to the blend reader and not done yet; more wait here, and go out with a later read's jobs, the
    /// newest first.
    static constexpr int maxJobsInFlight = 3;
    /// Jobs waiting here; the oldest are dropped beyond, as a slow machine should not fall behind.
    static constexpr int maxJobsWaiting = window;

    /// A camera frame handed to a decoder; key is its cacheKey, which the decoder reports back.
    void frameSent(qint64 key, const QImage& frame);
    /// A camera frame given to no decoder: it still takes its place in the order.
    void frameSkipped();
    /// A camera frame handed to a decoder (sent) or to none; a null frame (no picture) takes no place.
    void frameOffered(const QImage& frame, bool sent);
    /// What was read in a frame: every code, or none. A later report for the same frame (a separation) adds
    /// its new codes. Returns the jobs these codes make possible and those that waited for the blend reader, as
    /// many as may be in flight; a frame is offered each known code once. A job waits while its frame is in the
    /// window and has codes left to find.
    QVector<BlendJob> frameRead(qint64 key, const QVector<CodeRead>& codes);
    /// The same from a decoder's report: the texts, levels and corners of the codes.
    QVector<BlendJob> frameRead(qint64 key, const QStringList& texts, const QStringList& levels,
                                const QList<QPolygonF>& positions);
    /// The same for a frame of at most one code: an empty text when nothing was read.
    QVector<BlendJob> frameRead(qint64 key, const QString& text, const QString& level, const QPolygonF& position);
    /// Forgets the frames; jobs already sent still finish.
    void clear();
    /// The blend reader finished a job.
    void jobDone();

    int remembered() const { return int(frames.size()); }
    /// Frames whose pictures are still held for a separation.
    int framesHeld() const;

private:
    enum class State { Skipped, Pending, Read };
    struct Entry
    {
        qint64 key = 0;
        State state = State::Skipped;
        QImage frame; // kept while the frame may still hold codes not read
        QVector<CodeRead> codes;
        QSet<QString> offered; // known texts already sent to be separated in this frame
    };

    void remember(Entry entry);
    /// The job for `entry` from codes read next to it: those at places where it read nothing, not offered yet.
    bool jobFor(Entry& entry, const QVector<CodeRead>& beside, BlendJob* job);
    /// A frame that read as many codes as the most any frame read lately holds no other to separate.
    void dropComplete();
    /// The jobs made join those waiting; those that still have a use go out while the blend reader has room.
    QVector<BlendJob> dispatch(const QVector<BlendJob>& made);

    std::deque<Entry> frames;
    std::deque<BlendJob> waiting;
    int jobsInFlight = 0;
};

} // namespace tessary
