/*
 * Overrides only the discreteness query and leaves all other behaviour to the framework's integer
 * parameter.
 */
#include "engine/DiscreteIntParameter.h"

namespace kestralum
{

bool DiscreteIntParameter::isDiscrete() const { return true; }

} // namespace kestralum
