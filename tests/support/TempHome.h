#pragma once

namespace kestralum::test
{

// Points HOME at a fresh temporary folder (once per process), so that tests never
// read or write the user's real interface settings. Call before anything creates them.
void useTemporaryHome();

} // namespace kestralum::test
