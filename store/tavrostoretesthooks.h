// Switches of the tile store that only tests and benchmarks use.
#ifndef TAVRO_STORE_TAVROSTORETESTHOOKS_H
#define TAVRO_STORE_TAVROSTORETESTHOOKS_H

namespace TavroStoreTestHooks {

// The debug check of the tile stack's and the page files' invariants runs
// only while this is on (on from the start). Tests and benchmarks with many
// tiles switch it off: it is linear in the tiles and slots.
void EnableStackValidation(bool bOn);

} // namespace TavroStoreTestHooks

#endif
