// A small host of the Tavro library: what a newcomer runs first.
//
// It shows, through the public header only:
//   1. an error raised two levels deep and printed as a stack trace;
//   2. typed values stored into a buffer and read back;
//   3. a host pixel source linked to a host destination through the
//      connection registry, a change notification delivered, the links
//      queried, and pixels pulled through the library's default data access.
#include <tavro.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// 1. Errors: every fallible call returns an ITavroError* (null for success).
// ---------------------------------------------------------------------------

ITavroError* OpenSettings(const char* pszName) {
    ITavroError* pError = nullptr;
    if (std::strlen(pszName) > 8) {
        ITavroError::Add(&pError, __FILE__, __LINE__, "settings name longer than 8 characters");
        ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    }
    return pError;
}

ITavroError* LoadProject(const char* pszName) {
    ITavroError* pError = nullptr;
    // Passing a callee's error on adds one record for this level.
    ITavroError::Add(&pError, __FILE__, __LINE__, OpenSettings(pszName));
    return pError;
}

void PrintStackTrace(ITavroError* pError) {
    std::printf("error, root cause code %" PRId32 "\n", pError->GetRootCode());
    for (ITavroError* pRecord = pError; pRecord != nullptr; pRecord = pRecord->GetNext()) {
        char szWhere[300];
        if (pRecord->GetLocation(szWhere, static_cast<int32_t>(sizeof szWhere)) < 0)
            std::snprintf(szWhere, sizeof szWhere, "?");
        if (pRecord->GetCode() == kTavResult_StringError)
            std::printf("  at %s: \"%s\"\n", szWhere, pRecord->GetString());
        else
            std::printf("  at %s: code %" PRId32 " (kind %" PRId32 ")\n", szWhere, pRecord->GetCode(),
                        pRecord->GetKind());
    }
}

void ShowErrors() {
    std::printf("== errors ==\n");
    ITavroError* pError = LoadProject("a-very-long-name");
    if (pError != nullptr) {
        PrintStackTrace(pError);
        pError->Release(); // exactly once, for the whole chain
    }
}

// ---------------------------------------------------------------------------
// 2. Typed values stored into a host buffer and read back.
// ---------------------------------------------------------------------------

void ShowState() {
    std::printf("== stored values ==\n");
    uint8_t aBuffer[64];
    uint8_t* pPos = aBuffer;
    int32_t nAvailable = static_cast<int32_t>(sizeof aBuffer);
    int32_t nUsed = 0;
    bool fOk = ITavroState::StoreLong(640, &pPos, &nAvailable, &nUsed) &&
               ITavroState::StoreDouble(72.0, &pPos, &nAvailable, &nUsed) &&
               ITavroState::StoreRect(TavroRect(10, 20, 110, 220), &pPos, &nAvailable, &nUsed) &&
               ITavroState::StoreBool(true, &pPos, &nAvailable, &nUsed);
    std::printf("stored: %s, %" PRId32 " bytes\n", fOk ? "yes" : "no", nUsed);

    int32_t nWidth = 0;
    double lfResolution = 0;
    TavroRect rCrop;
    bool fFlip = false;
    pPos = aBuffer;
    nAvailable = nUsed;
    nUsed = 0;
    fOk = ITavroState::RetrieveLong(&nWidth, &pPos, &nAvailable, &nUsed) &&
          ITavroState::RetrieveDouble(&lfResolution, &pPos, &nAvailable, &nUsed) &&
          ITavroState::RetrieveRect(&rCrop, &pPos, &nAvailable, &nUsed) &&
          ITavroState::RetrieveBool(&fFlip, &pPos, &nAvailable, &nUsed);
    std::printf("read back: %s: width %" PRId32 ", resolution %.1f, crop %" PRId32 ",%" PRId32 ",%" PRId32
                ",%" PRId32 ", flip %s\n",
                fOk ? "yes" : "no", nWidth, lfResolution, rCrop.left, rCrop.top, rCrop.right, rCrop.bottom,
                fFlip ? "on" : "off");
}

// ---------------------------------------------------------------------------
// 3. A host source of 8-bit grey pixels held in one tile, and a destination
//    that prints what it is told.
// ---------------------------------------------------------------------------

ITavroError* Unsupported(int32_t nLine) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, nLine, kTavErrorKind_Result, kTavResult_InvalidArgument);
}

// The grid of a one-tile source: one column, one row, used part = request.
class OneTileGrid final : public ITavroTileGrid {
public:
    OneTileGrid(const TavroRect& rTile, const TavroRect& rUsed) : m_rTile(rTile), m_rUsed(rUsed) {}
    void Release() override { delete this; }
    ITavroError* TileExists(bool* pfExists, int32_t, int32_t) const override {
        *pfExists = true;
        return nullptr;
    }
    ITavroError* GetTile(ITavroTile**, int32_t, int32_t) const override { return Unsupported(__LINE__); }
    ITavroError* GetTileRect(TavroRect* pRect, int32_t, int32_t) const override {
        *pRect = m_rTile;
        return nullptr;
    }
    ITavroError* GetUsedRect(TavroRect* pRect, int32_t, int32_t) const override {
        *pRect = m_rUsed;
        return nullptr;
    }
    int32_t GetCols() const override { return 1; }
    int32_t GetRows() const override { return 1; }
    int32_t GetLeftInset() const override { return m_rUsed.left - m_rTile.left; }
    int32_t GetRightInset() const override { return m_rTile.right - m_rUsed.right; }
    int32_t GetTopInset() const override { return m_rUsed.top - m_rTile.top; }
    int32_t GetBottomInset() const override { return m_rTile.bottom - m_rUsed.bottom; }

private:
    TavroRect m_rTile;
    TavroRect m_rUsed;
};

class GradientSource final : public ITavroDataSource {
public:
    static constexpr int32_t kSide = 16;

    GradientSource() {
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                m_aPixels[y * kSide + x] = static_cast<uint8_t>(x * 16 + y);
    }
    ~GradientSource() override = default;

    ITavroError* GetWidth(int32_t* pnWidth) const override { return Set(pnWidth, kSide); }
    ITavroError* GetHeight(int32_t* pnHeight) const override { return Set(pnHeight, kSide); }
    ITavroError* GetColorSpace(int32_t* pnColorSpace) const override {
        return Set(pnColorSpace, static_cast<int32_t>(kTavColorType_8x1_0001));
    }
    ITavroError* GetResolution(double* plfResolution) override { return Set(plfResolution, 72.0); }
    ITavroError* GetFlip(bool* pfFlip) const override { return Set(pfFlip, false); }
    ITavroError* GetRotation(double* plfRotation) const override { return Set(plfRotation, 0.0); }
    ITavroError* GetTileSize(int32_t* pnTileSize) const override { return Set(pnTileSize, kSide); }
    ITavroError* GetPalette(TavroPalette*) override { return Unsupported(__LINE__); }
    ITavroError* TileExists(bool* pfExists, const ITavroTileID&) override { return Set(pfExists, true); }
    ITavroError* TileExists(bool* pfExists, int32_t, int32_t) override { return Set(pfExists, true); }
    ITavroError* GetTile(ITavroTile**, const ITavroTileID&) override { return Unsupported(__LINE__); }
    ITavroError* GetTile(ITavroTile**, int32_t, int32_t) override { return Unsupported(__LINE__); }
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                              void**) const override {
        *ppData = const_cast<uint8_t*>(m_aPixels);
        *pnRowBytes = kSide;
        ITavroError* pError = tileGrid.GetTileRect(prTile, nGridX, nGridY);
        return pError != nullptr ? pError : tileGrid.GetUsedRect(prUsed, nGridX, nGridY);
    }
    ITavroError* LockTile(void**, const ITavroTileID&, void**) override { return Unsupported(__LINE__); }
    ITavroError* LockTile(void** ppData, int32_t, int32_t, void**) const override {
        *ppData = const_cast<uint8_t*>(m_aPixels);
        return nullptr;
    }
    ITavroError* UnlockTileData(const ITavroTileGrid&, int32_t, int32_t) const override { return nullptr; }
    ITavroError* UnlockTile(const ITavroTileID&) override { return Unsupported(__LINE__); }
    ITavroError* UnlockTile(int32_t, int32_t) const override { return nullptr; }
    ITavroError* GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const override {
        *ppTileGrid = new OneTileGrid(TavroRect(0, 0, kSide, kSide), r);
        return nullptr;
    }

private:
    template <typename T> static ITavroError* Set(T* pOut, T value) {
        *pOut = value;
        return nullptr;
    }
    uint8_t m_aPixels[kSide * kSide];
};

class PrintingDestination final : public ITavroDataDestination {
public:
    explicit PrintingDestination(const char* pszName) : m_pszName(pszName) {}
    ~PrintingDestination() override = default;

    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) override {
        if (nNotification == kTavNotify_DataChanged) {
            const TavroRect& r = *static_cast<const TavroRect*>(pData);
            std::printf("%s: pixels changed in %" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 "\n", m_pszName, r.left,
                        r.top, r.right, r.bottom);
        } else {
            std::printf("%s: notification %" PRId32 "\n", m_pszName, nNotification);
        }
        return nullptr;
    }
    ITavroError* TavroAddedDataSource(const ITavroDataSource*) override {
        std::printf("%s: linked to a source\n", m_pszName);
        return nullptr;
    }

private:
    const char* m_pszName;
};

// Prints and releases an error; answers whether the call succeeded.
bool Succeeded(ITavroError* pError) {
    if (pError == nullptr)
        return true;
    PrintStackTrace(pError);
    pError->Release();
    return false;
}

void ShowConnections() {
    std::printf("== connections ==\n");
    GradientSource source;
    PrintingDestination view("view"), thumbnail("thumbnail");
    if (!Succeeded(TavroDataConnect(&source, &view)) || !Succeeded(TavroDataConnect(&source, &thumbnail)))
        return;

    int32_t nCount = 0;
    if (Succeeded(TavroGetDataDestinationCount(&source, &nCount)))
        std::printf("source has %" PRId32 " destinations\n", nCount);

    TavroRect rChanged(2, 2, 6, 6);
    Succeeded(TavroSendDataNotification(&source, kTavNotify_DataChanged, &rChanged));

    TavroPixel pixel{};
    if (Succeeded(source.GetPixel(&pixel, 5, 3)))
        std::printf("pixel (5,3) reads %u\n", static_cast<unsigned>(pixel.aData[0]));

    std::vector<uint8_t> aRow(4);
    if (Succeeded(source.GetData(aRow.data(), 4, TavroRect(4, 1, 8, 2))))
        std::printf("row 1, columns 4-7: %u %u %u %u\n", aRow[0], aRow[1], aRow[2], aRow[3]);

    Succeeded(TavroDataDisconnect(&source, &thumbnail));
    if (Succeeded(TavroGetDataDestinationCount(&source, &nCount)))
        std::printf("after disconnecting the thumbnail: %" PRId32 " destination\n", nCount);
    // The remaining link goes when the objects are destroyed.
}

} // namespace

int main() {
    ShowErrors();
    ShowState();
    ShowConnections();
    return 0;
}
