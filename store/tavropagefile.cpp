#include "store/tavropagefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/tavroassert.h"

// The manager's list grows by moving its records; a throwing move would copy
// every disk map instead.
static_assert(std::is_nothrow_move_constructible<CTavroPageFile>::value, "page-file records move cheaply");

bool CTavroPageFile::DerivedName(const TavroFile& base, int32_t nIndex, int32_t nTry, TavroFile* pName) {
    if (nIndex < 1 || nTry < 0)
        return false;
    const size_t nLen = strnlen(base.szPath, TavroFile::kMaxPath);
    if (nLen == TavroFile::kMaxPath)
        return false; // no terminator: not a path
    char szDigits[32];
    const int nDigits = nTry == 0 ? std::snprintf(szDigits, sizeof(szDigits), "%d", static_cast<int>(nIndex))
                                  : std::snprintf(szDigits, sizeof(szDigits), "%d-%d", static_cast<int>(nIndex),
                                                  static_cast<int>(nTry));
    if (nLen + static_cast<size_t>(nDigits) >= TavroFile::kMaxPath)
        return false;

    // A dot in a folder name is no extension: look only after the last '/'.
    const std::string_view path(base.szPath, nLen);
    const size_t nSlash = path.rfind('/');
    const size_t nNameStart = nSlash == std::string_view::npos ? 0 : nSlash + 1;
    const size_t nDot = path.rfind('.');
    const size_t nInsertAt = nDot != std::string_view::npos && nDot >= nNameStart ? nDot : nLen;
    const char* pszPath = base.szPath;

    char szName[TavroFile::kMaxPath];
    std::memcpy(szName, pszPath, nInsertAt);
    std::memcpy(szName + nInsertAt, szDigits, static_cast<size_t>(nDigits));
    std::memcpy(szName + nInsertAt + nDigits, pszPath + nInsertAt, nLen - nInsertAt);
    szName[nLen + static_cast<size_t>(nDigits)] = 0;
    *pName = szName;
    return true;
}

namespace {

// Zeros to compare long zero tails with (the C library's comparison is the
// fastest way over them).
constexpr int64_t kZeroRun = 1024;
const uint8_t g_aZeros[kZeroRun] = {};

uint64_t Word(const uint8_t* p) {
    uint64_t n;
    std::memcpy(&n, p, sizeof(n));
    return n;
}

} // namespace

// Tiles mostly end in pixels, so the last byte usually ends the search. A
// zero tail (an edge tile, an empty one) is passed over a long run, then 32
// bytes, then a word at a time.
CTavroSlotEnd CTavroSlotEnd::Of(const void* pData, int64_t nBytes) {
    const auto* pb = static_cast<const uint8_t*>(pData);
    int64_t n = nBytes;
    while (n > 0 && n % 8 != 0 && pb[n - 1] == 0)
        --n;
    if (n % 8 == 0) {
        while (n >= kZeroRun && std::memcmp(pb + n - kZeroRun, g_aZeros, kZeroRun) == 0)
            n -= kZeroRun;
        for (; n >= 32; n -= 32)
            if ((Word(pb + n - 32) | Word(pb + n - 24) | Word(pb + n - 16) | Word(pb + n - 8)) != 0)
                break;
        for (; n >= 8; n -= 8)
            if (Word(pb + n - 8) != 0)
                break;
        while (n > 0 && pb[n - 1] == 0)
            --n;
    }
    if (n == 0)
        return CTavroSlotEnd();
    return CTavroSlotEnd{static_cast<int32_t>(n - 1), pb[n - 1]};
}

int32_t CTavroPageFile::FirstFitSlot(int64_t nTileBytes) const {
    const int32_t nFree = FirstFreeSlot();
    const int32_t nSlot = nFree < 0 ? SlotCount() : nFree;
    if ((static_cast<int64_t>(nSlot) + 1) * nTileBytes < kTavPageFileLimit)
        return nSlot;
    return -1;
}

int32_t CTavroPageFile::LastUsedSlot() const {
    if (m_mapFreeRuns.empty())
        return SlotCount() - 1;
    // Only a run that reaches the end of the map hides used slots before it.
    const auto& lastRun = *m_mapFreeRuns.rbegin();
    return lastRun.second == SlotCount() ? lastRun.first - 1 : SlotCount() - 1;
}

CTavroPageFile::CTavroPageFile(const CTavroPageFile& other)
    : m_File(other.m_File), m_hdlTempFile(other.m_hdlTempFile), m_Identity(other.m_Identity),
      m_nNotHogs(other.m_nNotHogs), m_aryDiskMap(other.m_aryDiskMap), m_mapFreeRuns(other.m_mapFreeRuns),
      m_nFreeSlots(other.m_nFreeSlots) {
    ReserveRunsFor(SlotCount() - m_nFreeSlots);
}

CTavroPageFile& CTavroPageFile::operator=(const CTavroPageFile& other) {
    if (this != &other) {
        CTavroPageFile copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Either the map and its index both change or, when an allocation throws,
// neither does: the manager reports the failure and goes on with both.
void CTavroPageFile::SetTile(int32_t nSlot, CTavroTile* pTile, const CTavroSlotEnd& end) {
    TAVRO_ASSERT(nSlot >= 0 && nSlot <= SlotCount());
    if (nSlot < 0 || nSlot > SlotCount())
        return;
    const CSlot slot{pTile, pTile ? end : CTavroSlotEnd()};
    if (nSlot == SlotCount()) {
        if (pTile)
            ReserveRunsFor(SlotCount() - m_nFreeSlots + 1);
        m_aryDiskMap.push_back(slot);
        if (pTile)
            return;
        try {
            AddFreeSlot(nSlot);
        } catch (...) {
            m_aryDiskMap.pop_back();
            throw;
        }
        return;
    }
    CSlot& entry = m_aryDiskMap[static_cast<size_t>(nSlot)];
    if (!entry.pTile && pTile)
        ReserveRunsFor(SlotCount() - m_nFreeSlots + 1);
    if (!entry.pTile && pTile)
        RemoveFreeSlot(nSlot);
    else if (entry.pTile && !pTile)
        AddFreeSlot(nSlot);
    entry = slot;
}

void CTavroPageFile::TruncateMap(int32_t nSlotCount) {
    if (nSlotCount >= SlotCount())
        return;
    // Every slot from nSlotCount on is free exactly when the last run of
    // free slots covers them all.
    const bool bAllFree = nSlotCount >= 0 && !m_mapFreeRuns.empty() &&
                          m_mapFreeRuns.rbegin()->first <= nSlotCount &&
                          m_mapFreeRuns.rbegin()->second == SlotCount();
    TAVRO_ASSERT_TEXT(bAllFree, "the slots cut from the map are free");
    if (!bAllFree)
        return;
    auto itLast = std::prev(m_mapFreeRuns.end());
    m_nFreeSlots -= SlotCount() - nSlotCount;
    if (itLast->first == nSlotCount)
        RetireRun(itLast);
    else
        itLast->second = nSlotCount;
    m_aryDiskMap.resize(static_cast<size_t>(nSlotCount));
}

void CTavroPageFile::DropTail(int32_t nSlotCount) {
    if (nSlotCount < 0 || nSlotCount >= SlotCount())
        return;
    while (!m_mapFreeRuns.empty()) {
        const auto itLast = std::prev(m_mapFreeRuns.end());
        if (itLast->second <= nSlotCount)
            break;
        if (itLast->first >= nSlotCount) {
            m_nFreeSlots -= itLast->second - itLast->first;
            RetireRun(itLast);
        } else {
            m_nFreeSlots -= itLast->second - nSlotCount;
            itLast->second = nSlotCount;
            break;
        }
    }
    m_aryDiskMap.resize(static_cast<size_t>(nSlotCount));
}

// nSlot was used; it joins the runs next to it. A slot inside the map takes
// a spare node when it needs one (never allocating); a slot appended past the
// end may allocate, before any change.
void CTavroPageFile::AddFreeSlot(int32_t nSlot) {
    auto itNext = m_mapFreeRuns.upper_bound(nSlot);
    const bool bJoinsNext = itNext != m_mapFreeRuns.end() && itNext->first == nSlot + 1;
    const int32_t nEnd = bJoinsNext ? itNext->second : nSlot + 1;
    if (itNext != m_mapFreeRuns.begin() && std::prev(itNext)->second == nSlot)
        std::prev(itNext)->second = nEnd;
    else
        InsertRun(itNext, nSlot, nEnd);
    if (bJoinsNext)
        RetireRun(itNext);
    ++m_nFreeSlots;
}

// nSlot was free; its run shrinks or splits around it. The one allocation
// comes before any change.
void CTavroPageFile::RemoveFreeSlot(int32_t nSlot) {
    auto it = std::prev(m_mapFreeRuns.upper_bound(nSlot));
    TAVRO_ASSERT_TEXT(it->first <= nSlot && nSlot < it->second, "the slot is free");
    if (nSlot + 1 < it->second)
        InsertRun(std::next(it), nSlot + 1, it->second);
    if (it->first == nSlot)
        RetireRun(it);
    else
        it->second = nSlot;
    --m_nFreeSlots;
}

// Nodes for as many runs as nUsedSlots used slots can separate, and room in
// the spare list for all of them. Throws before any change.
void CTavroPageFile::ReserveRunsFor(int32_t nUsedSlots) {
    const size_t nWanted = static_cast<size_t>(nUsedSlots) + 1;
    size_t nNodes = m_mapFreeRuns.size() + m_arySpareRuns.size();
    if (nNodes >= nWanted)
        return;
    m_arySpareRuns.reserve(nWanted);
    for (; nNodes < nWanted; ++nNodes) {
        CFreeRuns made;
        made.emplace(0, 0);
        m_arySpareRuns.push_back(made.extract(made.begin()));
    }
}

void CTavroPageFile::InsertRun(CFreeRuns::const_iterator itHint, int32_t nFirst, int32_t nEnd) {
    if (m_arySpareRuns.empty()) {
        // Only a slot appended free gets here; the capacity follows the nodes.
        m_arySpareRuns.reserve(m_mapFreeRuns.size() + 1);
        m_mapFreeRuns.emplace_hint(itHint, nFirst, nEnd);
        return;
    }
    CFreeRuns::node_type node = std::move(m_arySpareRuns.back());
    m_arySpareRuns.pop_back();
    node.key() = nFirst;
    node.mapped() = nEnd;
    m_mapFreeRuns.insert(itHint, std::move(node));
}

void CTavroPageFile::RetireRun(CFreeRuns::iterator it) noexcept {
    m_arySpareRuns.push_back(m_mapFreeRuns.extract(it)); // within capacity: never allocates
}

int32_t CTavroPageFileList::Append(const TavroFile& path) {
    // Room for every file in the index now, so that noting room later never
    // allocates (and never throws after a map has changed).
    m_aryFilesWithRoom.reserve(m_aryFiles.size() + 1);
    m_aryFiles.emplace_back(path);
    const int32_t n = size() - 1;
    NoteRoom(n);
    return n;
}

int32_t CTavroPageFileList::FirstFileWithRoom() const {
    return m_aryFilesWithRoom.empty() ? -1 : m_aryFilesWithRoom.front();
}

void CTavroPageFileList::SetTile(int32_t n, int32_t nSlot, CTavroTile* pTile, const CTavroSlotEnd& end) {
    (*this)[n].SetTile(nSlot, pTile, end);
    NoteRoom(n);
}

void CTavroPageFileList::TruncateMap(int32_t n, int32_t nSlotCount) {
    (*this)[n].TruncateMap(nSlotCount);
    NoteRoom(n);
}

void CTavroPageFileList::DropTail(int32_t n, int32_t nSlotCount) {
    (*this)[n].DropTail(nSlotCount);
    NoteRoom(n);
}

// A file enters or leaves the sorted index as it gains or loses room. Files
// are few (each holds up to 0x70000000 bytes), so the shift is short.
void CTavroPageFileList::NoteRoom(int32_t n) {
    const auto it = std::lower_bound(m_aryFilesWithRoom.begin(), m_aryFilesWithRoom.end(), n);
    const bool bListed = it != m_aryFilesWithRoom.end() && *it == n;
    const bool bRoom = (*this)[n].HasRoom(m_nTileBytes);
    if (bRoom && !bListed)
        m_aryFilesWithRoom.insert(it, n);
    else if (!bRoom && bListed)
        m_aryFilesWithRoom.erase(it);
}
