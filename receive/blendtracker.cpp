/*
 * Pairs camera frames with the codes read directly before and after them, and releases the
 * resulting jobs a few at a time. Frames enter in camera order; a decoder's report finds its entry
 * by key, adds the codes not known there and builds jobs in both directions with the adjacent
 * entries. Jobs then pass through a waiting list that is pruned at each report. The caller has to
 * answer each job it is given with one jobDone(), or no more go out once maxJobsInFlight are
 * unanswered.
 */
#include "blendtracker.h"

#include <algorithm>

namespace tessary {

namespace {

QPointF centreOf(const QPolygonF& position)
{
    // The mean of the corners; a code without corners gives (0, 0) instead of a division by zero.
    QPointF sum;
    for (const QPointF& p : position)
        sum += p;
    return position.isEmpty() ? sum : sum / position.size();
}

bool readAt(const QVector<CodeRead>& codes, const CodeRead& code)
{
    const QPointF centre = centreOf(code.position);
    // The place counts as well as the text: a different text whose centre falls inside a code
    // already read here is taken as that code's place, so it leaves nothing to separate.
    return std::any_of(codes.begin(), codes.end(), [&](const CodeRead& c) {
        return c.text == code.text || c.position.containsPoint(centre, Qt::OddEvenFill);
    });
}

} // namespace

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
    // Neighbours are found by position in the deque, so without this entry two frames that were
    // not adjacent would be paired.
    remember(Entry());
}

void BlendTracker::frameOffered(const QImage& frame, bool sent)
{
    if (frame.isNull())
        return;
    if (sent)
        frameSent(frame.cacheKey(), frame);
    else
        frameSkipped();
}

void BlendTracker::remember(Entry entry)
{
    frames.push_back(std::move(entry));
    // Only the front is tested, so a Pending front also holds the entries behind it. A 13th frame
    // pushes out a front that is Read or Skipped; a Pending one stays until the 37th arrives.
    while (frames.size() > size_t(window)
           && (frames.front().state != State::Pending || frames.size() > size_t(windowWhileReading)))
        frames.pop_front();
}

bool BlendTracker::jobFor(Entry& entry, const QVector<CodeRead>& beside, BlendJob* job)
{
    if (entry.state != State::Read || entry.frame.isNull())
        return false;
    *job = BlendJob();
    job->frame = entry.frame;
    for (const CodeRead& code : beside) {
        if (code.text.isEmpty() || entry.offered.contains(code.text) || readAt(entry.codes, code))
            continue;
        // Marked when the job is made, so the other neighbour, or a later report, does not offer
        // the same text here again.
        entry.offered.insert(code.text);
        job->texts << code.text;
        job->levels << code.level;
        job->positions << code.position;
    }
    return !job->texts.isEmpty();
}

void BlendTracker::dropComplete()
{
    int most = 0;
    for (const Entry& e : frames)
        most = std::max(most, int(e.codes.size()));
    // With 4, 0 and 4 codes read, the outer two frames give up their pictures and the middle one
    // keeps its own. The codes stay, as neighbours still need them. While most is 0 nothing is
    // dropped, or each unread frame would count as complete.
    for (Entry& e : frames) {
        if (e.state == State::Read && most > 0 && e.codes.size() >= most)
            e.frame = QImage();
    }
}

QVector<BlendJob> BlendTracker::frameRead(qint64 key, const QString& text, const QString& level,
                                          const QPolygonF& position)
{
    QVector<CodeRead> codes;
    if (!text.isEmpty())
        codes.append({text, level, position});
    return frameRead(key, codes);
}

QVector<BlendJob> BlendTracker::frameRead(qint64 key, const QStringList& texts, const QStringList& levels,
                                          const QList<QPolygonF>& positions)
{
    QVector<CodeRead> codes;
    for (int i = 0; i < texts.size() && i < levels.size() && i < positions.size(); ++i)
        codes.append({texts.at(i), levels.at(i), positions.at(i)});
    return frameRead(key, codes);
}

QVector<BlendJob> BlendTracker::frameRead(qint64 key, const QVector<CodeRead>& codes)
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
    // The entry has left the window, but the report still gives waiting jobs a chance to go out.
    if (at == frames.size())
        return dispatch(jobs);
    Entry& entry = frames[at];
    const bool first = entry.state == State::Pending;
    QVector<CodeRead> added;
    for (const CodeRead& code : codes) {
        if (code.text.isEmpty() || readAt(entry.codes, code))
            continue;
        entry.codes.append(code);
        added.append(code);
    }
    entry.state = State::Read;
    if (!first && added.isEmpty())
        return dispatch(jobs);
    std::vector<size_t> neighbours;
    if (at > 0)
        neighbours.push_back(at - 1);
    if (at + 1 < frames.size())
        neighbours.push_back(at + 1);
    // Has to run before the jobs are built: jobFor turns down an entry whose picture was released.
    dropComplete();
    BlendJob job;
    for (size_t n : neighbours) {
        // The neighbour's codes separated here, once this frame's own reading is known; this frame's new codes
        // separated there.
        if (first && jobFor(entry, frames[n].codes, &job))
            jobs.append(job);
        // A neighbour still Pending gets no job now; its own first report will pick up this
        // frame's codes.
        if (jobFor(frames[n], added, &job))
            jobs.append(job);
    }
    return dispatch(jobs);
}

QVector<BlendJob> BlendTracker::dispatch(const QVector<BlendJob>& made)
{
    for (const BlendJob& job : made)
        waiting.push_back(job);
    // A job whose frame has left the window, or has since read all its codes, is of no more use.
    const auto useful = [this](const BlendJob& job) {
        // Copies of a QImage share their cacheKey, so the job's picture still matches the entry it
        // was taken from.
        const qint64 key = job.frame.cacheKey();
        return std::any_of(frames.begin(), frames.end(), [key](const Entry& e) {
            return e.state == State::Read && !e.frame.isNull() && e.frame.cacheKey() == key;
        });
    };
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const BlendJob& j) { return !useful(j); }),
                  waiting.end());
    while (waiting.size() > size_t(maxJobsWaiting))
        waiting.pop_front();
    // The newest first: the oldest are the first to leave the window, and may have been read whole meanwhile.
    QVector<BlendJob> jobs;
    // With 5 jobs waiting and 1 in flight, the two newest go out and three stay.
    while (!waiting.empty() && jobsInFlight < maxJobsInFlight) {
        jobs.append(waiting.back());
        waiting.pop_back();
        ++jobsInFlight;
    }
    return jobs;
}

int BlendTracker::framesHeld() const
{
    return int(std::count_if(frames.begin(), frames.end(), [](const Entry& e) { return !e.frame.isNull(); }));
}

void BlendTracker::clear()
{
    // jobsInFlight is kept, so jobs sent earlier go on taking up room until they are done.
    frames.clear();
    waiting.clear();
}

void BlendTracker::jobDone()
{
    // Jobs sent before a reset still finish; the count never goes below none.
    if (jobsInFlight > 0)
        --jobsInFlight;
}

} // namespace tessary
