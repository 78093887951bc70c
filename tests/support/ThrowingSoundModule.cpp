// A sound module whose every sound fails with an error, for the tests of an intake that fails:
// put in the real module's place, it makes the program's intake throw at its sound step.
#include "sound/SoundBackend.h"

#include <stdexcept>

namespace {

class ThrowingBackend : public tovrelin::SoundBackend
{
public:
    void Play(const std::string&) override { throw std::runtime_error("The sound failed"); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) tovrelin::SoundBackend*
tovrelin_create_sound_backend()
{
    return new ThrowingBackend();
}
