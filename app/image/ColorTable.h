// Renumbering map of colour indices.
#pragma once

#include <cstdint>

class ColorIndexMap {
public:
    ColorIndexMap() { reset(); }
    void reset()
    {
        for (int i = 0; i < 256; ++i)
            m_map[i] = uint8_t(i);
    }
    // Entries outside 0 to 255 are ignored.
    void set(int index, uint8_t value)
    {
        if (index >= 0 && index < 256)
            m_map[index] = value;
    }
    uint8_t operator[](int index) const { return m_map[index & 255]; }
    const uint8_t* data() const { return m_map; }

private:
    uint8_t m_map[256];
};
