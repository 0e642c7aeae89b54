#pragma once
// The steps of a run from the plane-wave crystal to the projected crystal in the local
// basis, for tests that need a real projection to check what follows it.

class PAWCrystal;
class LCAOCrystal;

//! chooses and sets up the basis of crystal, checks the band count, projects paw onto it,
//! computes the real-space overlaps and post-processes the projection, as the driver does
void projectAsTheDriverDoes(PAWCrystal& paw, LCAOCrystal& crystal);
