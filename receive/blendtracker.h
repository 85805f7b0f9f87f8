#pragma once

#include <QImage>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <deque>

namespace tessary {

/// A frame no decoder could read and a code read in the frame next to it: the reader may find the frame's
/// other code once it knows this one.
struct BlendJob
{
    QImage frame;
    QString knownText;
    QString knownLevel;
    QPolygonF knownPosition;
};

/// Keeps the last few camera frames in the order they came, with what the decoders made of them, and pairs
/// each frame that read as nothing with the codes read just before and after it.
///
/// At 25 codes a second many codes stay on the screen for just one camera frame period; an exposure that
/// straddles both of their changes holds two codes in near-even shares, and neither reads. The frames before
/// and after it each show one of the two codes, so knowing either separates the other.
class BlendTracker
{
public:
    /// Frames remembered; results that come back later than this are of no use.
    static constexpr int window = 12;

    /// A camera frame handed to a decoder; key is its cacheKey, which the decoder reports back.
    void frameSent(qint64 key, const QImage& frame);
    /// A camera frame given to no decoder: it still takes its place in the order.
    void frameSkipped();
    /// What was read in a frame: a text with its level and corners, or an empty text when nothing was.
    /// Returns the jobs this result makes possible; each pair of neighbours gives at most one.
    QVector<BlendJob> frameRead(qint64 key, const QString& text, const QString& level, const QPolygonF& position);
    void clear();

    int remembered() const { return int(frames.size()); }

private:
    enum class State { Skipped, Pending, Unread, Read };
    struct Entry
    {
        qint64 key = 0;
        State state = State::Skipped;
        QImage frame; // kept while the frame is pending or unread
        QString text;
        QString level;
        QPolygonF position;
    };

    void remember(Entry entry);

    std::deque<Entry> frames;
};

} // namespace tessary
