// Turning a sound value into one file and starting it.
#pragma once

#include <functional>
#include <string>

#include "forms/file_list.h"

namespace engine {

// VALUE is a non-empty sound value: a value ending in "*.*" names a folder,
// one of whose "*.wav" files LIST picks at random; anything else is played as
// it stands. Returns at once while the sound plays; a folder that has to be
// read first is read in the background and its sound follows when it is done
// (LIST keeps requests in the order they were made). DONE, when given, is
// told the name handed to the player as it is handed, or the empty text when
// a folder had nothing to pick.
using PlayedFn = std::function<void(const std::string& played)>;
void PlaySoundValue(const std::string& value, forms::FileListBox& list, PlayedFn done = {});

// The index the folder choice takes for a draw R (0 <= R < 1) among COUNT
// files: never the last one when there are two or more.
int FolderPickIndex(int count, float r);

}  // namespace engine
