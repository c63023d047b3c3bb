/*
 * Fits sysconf's count of online processors into an int32_t.
 */
#include "platform/tavro_mutex.h"

#include <unistd.h>

namespace TavroPlatform {

int32_t ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf gives -1, taken as one.
    if (n < 1)
        return 1;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

} // namespace TavroPlatform
