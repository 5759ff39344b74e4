#pragma once

// The backend biography as the character model's biography: tags, intro and
// sections copied in order, unchanged. The birthday texts are not part of it;
// they go to the character's birthday.

#include "CoreBase/CharacterBio.h"
#include "LumoraAPI/Character.h"

namespace lumora::core {

struct CharacterBioMapper {
    static CharacterBio map(const lumoraapi::Character::Bio& bio);
};

}  // namespace lumora::core
