// A tile's identity: the address of its image and its number (index + 1).
#ifndef TAVRO_STORE_TAVROTILEID_H
#define TAVRO_STORE_TAVROTILEID_H

#include <tavro.h>

#include <cstdint>

class CTavroTileID final : public ITavroTileID {
public:
    CTavroTileID();
    CTavroTileID(ITavroImage* pImage, int32_t nTileNumber);
    CTavroTileID(const CTavroTileID& other);
    ~CTavroTileID() override;
    CTavroTileID& operator=(const CTavroTileID& other);

    ITavroError* Clone(ITavroTileID** ppTileID) const override;
    void Release() override;
    intptr_t GetImageID() const override { return m_nImageID; }
    int32_t GetTileNumber() const override { return m_nTileNumber; }
    const ITavroTileID& operator=(const ITavroTileID& other) override;
    bool operator==(const ITavroTileID& other) const override;
    bool operator!=(const ITavroTileID& other) const override;
    bool operator<(const ITavroTileID& other) const override;
    bool operator>(const ITavroTileID& other) const override;

private:
    intptr_t m_nImageID;    // the owning CTavroImage's address; 0 in a default identity
    int32_t m_nTileNumber;  // index in the image's tile array + 1; 0 in a default identity
};

#endif
