// Loaders made up by the tests. While a Synthetic object lives, the loader
// table of the test thread is replaced: a file "SYN loader width height type
// bottomUp firstPart" is detected as that loader, which reads it; "TXT..."
// is not an image; anything else has no detected loader. The real table
// serves every other thread and every time outside a Synthetic.
#pragma once

#include <map>
#include <string>
#include <vector>

struct LoaderCall {
    int loader;
    char what; // 't' try-load, 'b' band, 'e' end
    int mode;  // try-load mode, band row count
};

class Synthetic {
public:
    Synthetic();
    ~Synthetic();
    // Status the try-load of a loader answers whatever the file.
    std::map<int, int> forced;
    std::vector<LoaderCall> calls;

    std::vector<int> tried() const; // loaders whose try-load ran, in order
    int count(char what) const;
};

// "SYN loader w h type bottomUp firstPart"
std::string synthFile(int loader, int width, int height, int type = 2, int bottomUp = 0, int firstPart = 1);
