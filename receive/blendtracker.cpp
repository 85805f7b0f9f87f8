#include "blendtracker.h"

namespace tessary {

void BlendTracker::frameSent(qint64 key, const QImage& frame)
{
    Entry entry;
    entry.key = key;
    entry.state = State::Pending;
    entry.frame = frame;
    remember(entry);
}

void BlendTracker::frameSkipped()
{
    remember(Entry());
}

void BlendTracker::remember(Entry entry)
{
    frames.push_back(std::move(entry));
    while (frames.size() > size_t(window))
        frames.pop_front();
}

QVector<BlendJob> BlendTracker::frameRead(qint64 key, const QString& text, const QString& level,
                                          const QPolygonF& position)
{
    QVector<BlendJob> jobs;
    // The newest entry with the key: a camera may deliver the very same image twice.
    size_t at = frames.size();
    for (size_t i = frames.size(); i-- > 0;) {
        if (frames[i].state != State::Skipped && frames[i].key == key) {
            at = i;
            break;
        }
    }
    if (at == frames.size())
        return jobs;
    Entry& entry = frames[at];
    auto neighbours = [this, at] {
        QVector<size_t> n;
        if (at > 0)
            n.append(at - 1);
        if (at + 1 < frames.size())
            n.append(at + 1);
        return n;
    };

    if (!text.isEmpty()) {
        // A frame read once (or separated) adds nothing when read again.
        if (entry.state == State::Read)
            return jobs;
        entry.state = State::Read;
        entry.frame = QImage();
        entry.text = text;
        entry.level = level;
        entry.position = position;
        for (size_t n : neighbours()) {
            if (frames[n].state == State::Unread)
                jobs.append({frames[n].frame, text, level, position});
        }
        return jobs;
    }
    if (entry.state != State::Pending)
        return jobs;
    entry.state = State::Unread;
    for (size_t n : neighbours()) {
        const Entry& next = frames[n];
        if (next.state == State::Read)
            jobs.append({entry.frame, next.text, next.level, next.position});
    }
    return jobs;
}

void BlendTracker::clear()
{
    frames.clear();
}

} // namespace tessary
