#pragma once

#include "app/EntriesByVisitor.h"
#include "app/VisitorEvent.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

// One stored page visit.
struct stTrackEntry {
    QString theDate;
    QString theTime;
    QString vid;
    QString title;
    QString url;
    int theType = 0;
};

// The callback type of the page-track list. The list keeps one but never calls it.
using TrackProc = std::function<void(const stTrackInfo&)>;

// The page visits reported in this run, kept by visitor (each visitor's in the order added) so that
// forgetting one visitor costs that visitor's visits only. Every operation holds the list's lock.
class CTrackList {
public:
    CTrackList() = default;
    CTrackList(const CTrackList&) = delete;
    CTrackList& operator=(const CTrackList&) = delete;
    ~CTrackList();

    // The process-wide list, created on first use.
    static CTrackList* GetInstance();
    // Deletes the process-wide list and its visits.
    static void Destroy();

    void SetCallback(TrackProc callback);

    // Appends a copy of the visit; 1, or 0 when no memory could be had for it.
    int AddTrack(const stTrackInfo& track);
    // Deletes every visit of the visitor (exact id); the number deleted.
    int RemoveForVisitor(const QString& vid);
    int Count() const;
    // A copy of the visits in the order added.
    std::vector<stTrackInfo> Snapshot() const;

private:
    EntriesByVisitor<stTrackEntry> m_entries;
    mutable std::mutex m_mutex;
    TrackProc m_callback;
};

} // namespace velmora
