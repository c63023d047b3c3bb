// Switches of the tile store that only tests and benchmarks use.
#ifndef TAVRO_STORE_TAVROSTORETESTHOOKS_H
#define TAVRO_STORE_TAVROSTORETESTHOOKS_H

namespace TavroStoreTestHooks {

// The debug check of the tile stack's and the page files' invariants runs
// only while this is on (on from the start). Tests and benchmarks with many
// tiles switch it off: it is linear in the tiles and slots.
void EnableStackValidation(bool bOn);

// While off (on from the start), single-pixel reads always take the full
// lock and unlock, so that a test can hold the shortcut against it.
void EnableResidentShortcut(bool bOn);

} // namespace TavroStoreTestHooks

#endif
