#include <tavro.h>

#include <cstdio>

int main() {
    TavroRect r(TavroPoint(2, 3), TavroSize(10, 20));
    std::printf("rect %d,%d,%d,%d\n", r.left, r.top, r.right, r.bottom);
    return 0;
}
