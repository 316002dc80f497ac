#pragma once
// The add-in object of 1C's equipment interfaces 3.x and 4.x
// (Addin.Velkor1C30, revision 4006): every member empties its out texts and
// hands the call to the 3.x driver object, made on first use; only the
// revision, the error and the line length are logged here.

#include "onec/AddinInterfaces.h"
#include "onec/AddinObject.h"
#include "onec/Driver1Cst30.h"

class TVelkor1C30 final : public TAddinObject<TVelkor1C30, IVelkor1C30, TDriver1Cst30> {
 public:
  TVelkor1C30();

#include "onec/IVelkor1C30.inc"
};

// True once the class factory of TVelkor1C30 is in the library's class table.
bool Velkor1C30ClassRegistered();
