#pragma once

// The Qt half of the media cache: the audio-or-video test over the system's
// type database, and an image pipeline whose bytes come through the cache's
// download and whose disk store is the cache's store.

#include <memory>
#include <string_view>

#include "ImagePipeline/ImagePipeline.h"
#include "MediaCache/MediaCache.h"

namespace lumora::mediacache {

// Whether a file of this extension is, or inherits, audio/* or video/* (by
// name only; the file is never read). Any thread.
bool isAudiovisualExtension(std::string_view extension);

// The pipeline's loader over the cache's download; failures become ImagePipelineError.
std::shared_ptr<imagepipeline::ImageDataLoader> makeMediaDataLoader(std::shared_ptr<const MediaCache> cache);
// The cache's store as the pipeline's disk store: a read is a hit (and
// touches the file), a write files the bytes; both fail quietly.
std::shared_ptr<imagepipeline::ImageDataStore> makeMediaDataStore(std::shared_ptr<const MediaCache> cache);
// A pipeline over both; the composition root makes one per cache and shares it.
std::shared_ptr<imagepipeline::ImagePipeline> makeMediaPipeline(std::shared_ptr<const MediaCache> cache);

}  // namespace lumora::mediacache
