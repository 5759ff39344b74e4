/*
 * Builds model files from generated weights, and the packs, resources and fuzz seeds made from
 * them. ModelBuilder adds layers to one ProgramBuilder; each helper returns the name of the value
 * it produced, which the next helper takes as input, so the order of calls is the order of the
 * program. buildModel chooses the graph by model id, applies the requested fault and takes out the
 * model file and its weight blob. encodedPack frames these in a container and scrambles it for
 * writePacks, while the fuzz seeds are written unscrambled.
 */
#include "motionsynth/tools/PackBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/mlmodel/Spec.h"
#include "motionsynth/mlmodel/Wire.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/Scrambler.h"
#include "motionsynth/tools/ProgramBuilder.h"

namespace lum::packgen {

namespace {

// heads must divide width, because a block splits the width evenly: 256 / 4 gives 64 per head, and
// 16 / 2 gives 8 in the tiny size.
struct Widths {
    int64_t width;
    int64_t heads;
    int64_t ff;
    int blocks;
    int smallBlocks;
    int64_t codebook;
};

Widths widthsFor(const PackOptions& options) {
    // The tiny size shrinks the inner layers; the transformer models keep the input and output
    // shapes written out in their cases.
    if (options.tiny) return {16, 2, 32, 1, 1, 16};
    return {256, 4, 1024, 4, 2, 1024};
}

// Shapes are passed along by hand next to the value names, so a caller must state the shape a
// value really has; the declared result shapes are worked out from it.
class ModelBuilder {
public:
    ModelBuilder(int32_t id, const PackOptions& options)
        : p(static_cast<uint32_t>(id)), w(widthsFor(options)), fp16(options.fp16Inputs) {}

    ProgramBuilder p;
    Widths w;
    bool fp16;

    std::string in(const char* name, const Shape& shape) { return p.input(name, shape, fp16); }

    // Works on the last axis and leaves the others alone: {1, 9, 32} with out = 256 uses a {256,
    // 32} weight and gives {1, 9, 256}.
    std::string linear(const std::string& x, const Shape& xShape, int64_t out) {
        const int64_t fanIn = xShape.back();
        const std::string weight = p.weight({out, fanIn}, fanIn);
        const std::string bias = p.weight({out}, fanIn);
        Shape shape = xShape;
        shape.back() = out;
        return p.op("linear", {{"x", {x}}, {"weight", {weight}}, {"bias", {bias}}}, shape);
    }

    std::string layerNorm(const std::string& x, const Shape& shape) {
        // A scale of one and an offset of zero leave the normalised values as they are. They are
        // plain constants, not drawn weights.
        std::vector<float> ones(static_cast<std::size_t>(shape.back()), 1.0f);
        std::vector<float> zeros(static_cast<std::size_t>(shape.back()), 0.0f);
        const std::string gamma = p.constFloats(ones, {shape.back()});
        const std::string beta = p.constFloats(zeros, {shape.back()});
        return p.op("layer_norm", {{"x", {x}}, {"axes", {p.constInts({-1})}}, {"gamma", {gamma}}, {"beta", {beta}},
                                   {"epsilon", {p.constFloat(1e-5f)}}},
                    shape);
    }

    // [1, S, F] tokens of width F, projected to the model width.
    std::string tokens(const std::string& x, int64_t S, int64_t F) { return linear(x, {1, S, F}, w.width); }

    // One pre-norm transformer block: attention and then a feed-forward step, each fed from a
    // normalised copy and added back to its input. The shape {1, S, D} is the same going in and
    // out, so blocks can be stacked.
    std::string block(const std::string& x, int64_t S) {
        const int64_t D = w.width;
        const int64_t H = w.heads;
        const int64_t hd = D / H;
        const Shape seq = {1, S, D};
        const std::string h = layerNorm(x, seq);
        // Gives each head its own sequence: with S = 17, {1, 17, 256} becomes {1, 17, 4, 64} and
        // then {1, 4, 17, 64}, so that matmul works over tokens within one head.
        const auto heads = [&](const std::string& v) {
            const std::string r = p.op("reshape", {{"x", {v}}, {"shape", {p.constInts({1, S, H, hd})}}}, {1, S, H, hd});
            return p.op("transpose", {{"x", {r}}, {"perm", {p.constInts({0, 2, 1, 3})}}}, {1, H, S, hd});
        };
        const std::string q = heads(linear(h, seq, D));
        const std::string k = heads(linear(h, seq, D));
        const std::string v = heads(linear(h, seq, D));
        // Transposing y turns {S, hd} times {hd, S} into one score for each pair of tokens.
        std::string scores = p.op("matmul", {{"x", {q}}, {"y", {k}}, {"transpose_x", {p.constBool(false)}},
                                             {"transpose_y", {p.constBool(true)}}},
                                  {1, H, S, S});
        // Divides by the root of the head width, 8 for 64, so the scores do not grow with the
        // width and push softmax towards a single token.
        scores = p.op("mul", {{"x", {scores}}, {"y", {p.constFloat(1.0f / std::sqrt(static_cast<float>(hd)))}}},
                      {1, H, S, S});
        const std::string attention = p.op("softmax", {{"x", {scores}}, {"axis", {p.constInt(-1)}}}, {1, H, S, S});
        std::string context = p.op("matmul", {{"x", {attention}}, {"y", {v}}}, {1, H, S, hd});
        // The axes are swapped back before the reshape; without that the reshape would join values
        // of different tokens into one.
        context = p.op("transpose", {{"x", {context}}, {"perm", {p.constInts({0, 2, 1, 3})}}}, {1, S, H, hd});
        context = p.op("reshape", {{"x", {context}}, {"shape", {p.constInts({1, S, D})}}}, seq);
        // Added to x itself, not to the normalised h, so the input has a direct path through the
        // block.
        const std::string attended = p.op("add", {{"x", {x}}, {"y", {linear(context, seq, D)}}}, seq);
        const std::string h2 = layerNorm(attended, seq);
        std::string f = linear(h2, seq, w.ff);
        f = p.op("gelu", {{"x", {f}}, {"mode", {p.constString("EXACT")}}}, {1, S, w.ff});
        f = linear(f, {1, S, w.ff}, D);
        return p.op("add", {{"x", {attended}}, {"y", {f}}}, seq);
    }

    // Joins the parts into one sequence, runs the blocks and hands back the total length in S. The
    // order of the parts fixes the token positions, which matters to head: callers put the part
    // they want to read back first.
    std::string transformer(const std::vector<std::pair<std::string, int64_t>>& parts, int blocks, int64_t& S) {
        S = 0;
        std::vector<std::string> names;
        for (const auto& [name, length] : parts) {
            names.push_back(name);
            S += length;
        }
        // A single part is used as it is, since there is nothing to join.
        std::string x = names.size() == 1 ? names[0]
                                          : p.op("concat", {{"values", names}, {"axis", {p.constInt(1)}},
                                                            {"interleave", {p.constBool(false)}}},
                                                 {1, S, w.width});
        for (int b = 0; b < blocks; ++b) x = block(x, S);
        return layerNorm(x, {1, S, w.width});
    }

    // Tokens first..first+count of x, projected to `out` features.
    std::string head(const std::string& x, int64_t S, int64_t first, int64_t count, int64_t out) {
        (void)S;
        // The end index is exclusive, so first = 0 and count = 9 take tokens 0 to 8.
        const std::string slice = p.op("slice_by_index", {{"x", {x}}, {"begin", {p.constInts({0, first, 0})}},
                                                          {"end", {p.constInts({1, first + count, w.width})}}},
                                       {1, count, w.width});
        return linear(slice, {1, count, w.width}, out);
    }

    // One token from a group of flat vectors.
    std::string condition(const std::vector<std::pair<std::string, int64_t>>& vectors) {
        // The vectors have shape {1, n} and are joined on the last axis: widths 83, 2, 1 and 2
        // make {1, 88}, which becomes {1, 1, 88} and then one token of the model width.
        std::vector<std::string> names;
        int64_t total = 0;
        for (const auto& [name, n] : vectors) {
            names.push_back(name);
            total += n;
        }
        std::string joined = names.size() == 1 ? names[0]
                                               : p.op("concat", {{"values", names}, {"axis", {p.constInt(-1)}}}, {1, total});
        joined = p.op("expand_dims", {{"x", {joined}}, {"axes", {p.constInts({1})}}}, {1, 1, total});
        return p.op("silu", {{"x", {linear(joined, {1, 1, total}, w.width)}}}, {1, 1, w.width});
    }

    // The diffusion time as one token.
    std::string timeToken(const std::string& t) {
        // A lone number needs the {1, 1, 1} shape because linear reads its input width from the
        // last axis.
        const std::string r = p.op("reshape", {{"x", {t}}, {"shape", {p.constInts({1, 1, 1})}}}, {1, 1, 1});
        return p.op("sin", {{"x", {linear(r, {1, 1, 1}, w.width)}}}, {1, 1, w.width});
    }
};

// Turns audio into a log mel spectrogram with computed weights, none of them random. The sizes
// depend on each other: a 400-sample window has 400 / 2 + 1 = 201 bins, and 18250 samples at a hop
// of 250 give (18250 - 400) / 250 + 1 = 72 whole frames.
void buildAudioProc(ModelBuilder& m) {
    auto& p = m.p;
    const int64_t window = 400;
    const int64_t hop = 250;
    const int64_t bins = 201;
    const int64_t frames = 72;
    const std::string audio = m.in("audio", {1, 18250});
    const std::string x = p.op("expand_dims", {{"x", {audio}}, {"axes", {p.constInts({1})}}}, {1, 1, 18250});
    // A strided convolution whose kernels are the windowed DFT basis.
    std::vector<float> basis(static_cast<std::size_t>(2 * bins * window));
    const double pi = std::acos(-1.0);
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t n = 0; n < window; ++n) {
            // Dividing by window and not by window - 1 gives the periodic form of the Hann window.
            const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / window);
            const double angle = 2.0 * pi * static_cast<double>(k * n) / window;
            // Kernels 0 to 200 hold the cosine part and 201 to 401 the sine part; the split
            // further down relies on this order.
            basis[static_cast<std::size_t>(k * window + n)] = static_cast<float>(hann * std::cos(angle));
            basis[static_cast<std::size_t>((bins + k) * window + n)] = static_cast<float>(-hann * std::sin(angle));
        }
    const std::string weight = p.weightFrom({2 * bins, 1, window}, basis);
    const std::string spectrum =
        p.op("conv", {{"x", {x}}, {"weight", {weight}}, {"strides", {p.constInts({hop})}},
                      {"pad_type", {p.constString("valid")}}, {"dilations", {p.constInts({1})}}, {"groups", {p.constInt(1)}}},
             {1, 2 * bins, frames});
    // Cuts the 402 channels in half: parts[0] is the real and parts[1] the imaginary part, and
    // their squares add up to the power.
    const auto parts = p.opMulti("split", {{"x", {spectrum}}, {"num_splits", {p.constInt(2)}}, {"axis", {p.constInt(1)}}},
                                 {{1, bins, frames}, {1, bins, frames}});
    const std::string re2 = p.op("mul", {{"x", {parts[0]}}, {"y", {parts[0]}}}, {1, bins, frames});
    const std::string im2 = p.op("mul", {{"x", {parts[1]}}, {"y", {parts[1]}}}, {1, bins, frames});
    const std::string power = p.op("add", {{"x", {re2}}, {"y", {im2}}}, {1, bins, frames});
    // Triangular mel filters over the bins at 15000 Hz.
    const int64_t mels = 80;
    const auto toMel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    const auto toHz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    // Each filter needs a lower edge, a peak and an upper edge and shares them with its
    // neighbours, so 80 filters take 82 edges.
    std::vector<double> edges(static_cast<std::size_t>(mels + 2));
    // The edges are evenly spaced in mel and then turned into fractional bin positions: the last
    // one is 7500 Hz, which lands on bin 200.
    for (int64_t k = 0; k < mels + 2; ++k)
        edges[static_cast<std::size_t>(k)] = toHz(toMel(7500.0) * static_cast<double>(k) / (mels + 1)) / 7500.0 * (bins - 1);
    std::vector<float> filters(static_cast<std::size_t>(mels * bins), 0.0f);
    for (int64_t m = 0; m < mels; ++m)
        for (int64_t b = 0; b < bins; ++b) {
            const double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
            // Rises from 0 at lo to 1 at mid and falls back to 0 at hi; outside that span the
            // value is negative and the max below makes it 0. The 1e-6 floor avoids dividing by
            // zero if two edges coincide.
            const double v = b < mid ? (b - lo) / std::max(mid - lo, 1e-6) : (hi - b) / std::max(hi - mid, 1e-6);
            filters[static_cast<std::size_t>(m * bins + b)] = static_cast<float>(std::max(0.0, v));
        }
    const std::string bank = p.weightFrom({1, mels, bins}, filters);
    // {80, 201} times {201, 72} sums the bins of each frame into 80 bands.
    const std::string mel = p.op("matmul", {{"x", {bank}}, {"y", {power}}}, {1, mels, frames});
    // The epsilon keeps the log finite for a band without energy, such as in silence.
    const std::string logMel = p.op("log", {{"x", {mel}}, {"epsilon", {p.constFloat(1e-6f)}}}, {1, mels, frames});
    p.output(logMel, "mel_spec", ArrayDataType::Float32, {1, mels, frames});
}

// Halves the 72 frames twice and then quantises each of the 18 remaining steps against three
// separate codebooks. For each stream it returns the chosen codebook row and its index.
void buildAudioEnc(ModelBuilder& m) {
    auto& p = m.p;
    // The token streams' width is fixed by the catalogue; tiny seeds narrow it.
    const int64_t D = m.w.width < 256 ? m.w.width : 256;
    const std::string mel = m.in("mel_spec", {1, 80, 72});
    // With a kernel of 3, a stride of 2 and a padding of 1 on both sides, 72 frames become 36 and
    // then 18; the caller passes that length in and it has to agree.
    const auto conv = [&](const std::string& x, int64_t cin, int64_t length) {
        const std::string weight = p.weight({D, cin, 3}, cin * 3);
        const std::string bias = p.weight({D}, cin * 3);
        return p.op("conv", {{"x", {x}}, {"weight", {weight}}, {"bias", {bias}}, {"strides", {p.constInts({2})}},
                             {"pad_type", {p.constString("custom")}}, {"pad", {p.constInts({1, 1})}}},
                    {1, D, length});
    };
    std::string h = p.op("gelu", {{"x", {conv(mel, 80, 36)}}}, {1, D, 36});
    h = conv(h, D, 18);
    // Moves the channels to the last axis, where linear expects the features.
    h = p.op("transpose", {{"x", {h}}, {"perm", {p.constInts({0, 2, 1})}}}, {1, 18, D});
    const int64_t entries = m.w.codebook;
    // Held back until the loop is done, because all the q_ outputs have to be declared before the
    // first idx_ output.
    std::vector<std::pair<std::string, std::string>> indices;
    for (const char* stream : {"acoustic", "hubert", "beats"}) {
        const std::string projected = m.linear(h, {1, 18, D}, D);
        // Nearest codebook entry: |p|^2 - 2 p.c + |c|^2, smallest wins.
        const std::string codebook = p.weight({entries, D}, 1);
        const std::string cross = p.op("matmul", {{"x", {projected}}, {"y", {codebook}}, {"transpose_y", {p.constBool(true)}}},
                                       {1, 18, entries});
        const std::string squared = p.op("mul", {{"x", {codebook}}, {"y", {codebook}}}, {entries, D});
        // One squared length per codebook row; its shape {entries} then broadcasts over all 18
        // steps.
        const std::string norms = p.op("reduce_sum", {{"x", {squared}}, {"axes", {p.constInts({-1})}},
                                                      {"keep_dims", {p.constBool(false)}}},
                                       {entries});
        // The |p|^2 term is left out: it is the same for every entry of a step, so it cannot
        // change which entry is smallest.
        const std::string scaled = p.op("mul", {{"x", {cross}}, {"y", {p.constFloat(-2.0f)}}}, {1, 18, entries});
        const std::string distance = p.op("add", {{"x", {scaled}}, {"y", {norms}}}, {1, 18, entries});
        const std::string index = p.op("reduce_argmin", {{"x", {distance}}, {"axis", {p.constInt(-1)}},
                                                         {"keep_dims", {p.constBool(false)}}},
                                       {1, 18}, ValueDataType::Int32);
        // Looks up the winning rows, so q holds exact codebook vectors and matches the index
        // output.
        const std::string q = p.op("gather", {{"x", {codebook}}, {"indices", {index}}, {"axis", {p.constInt(0)}}}, {1, 18, D});
        p.output(q, std::string("q_") + stream, ArrayDataType::Float32, {1, 18, D});
        indices.emplace_back(index, std::string("idx_") + stream);
    }
    // The description lists the outputs in catalogue order.
    for (const auto& [index, name] : indices) p.output(index, name, ArrayDataType::Int32, {1, 18});
}

// The cases share one pattern: project each input to tokens of the model width, join them, run the
// blocks and read the output from the front of the sequence. Ids 201 and 207 have builders of
// their own and would end in the exception here.
void buildTransformerModel(ModelBuilder& m, int32_t id) {
    auto& p = m.p;
    const int64_t D = m.w.width;
    int64_t S = 0;
    switch (id) {
    case 202: {  // body_dec
        const std::string z = m.tokens(m.in("z", {1, 9, 32}), 9, 32);
        const std::string prefix = m.tokens(m.in("prefix_tokens", {1, 8, 256}), 8, 256);
        const std::string x = m.transformer({{z, 9}, {prefix, 8}}, m.w.blocks, S);
        // Twelve frames are read from 9 + 8 = 17 tokens, so the first 12 positions cover all of z
        // and three of the prefix.
        p.output(m.head(x, S, 0, 12, 558), "decoded_body", ArrayDataType::Float32, {1, 12, 558});
        break;
    }
    case 203: {  // body_embedding
        const std::string pose = m.tokens(m.in("body_pose_vec", {1, 4, 558}), 4, 558);
        const std::string x = m.transformer({{pose, 4}}, m.w.smallBlocks, S);
        // Each of the 4 frames is widened to 2048 values, which the reshape divides into 8 tokens
        // of 256.
        const std::string wide = m.linear(x, {1, 4, D}, 8 * 256);
        const std::string out = p.op("reshape", {{"x", {wide}}, {"shape", {p.constInts({1, 4, 8, 256})}}}, {1, 4, 8, 256});
        p.output(out, "history_embed", ArrayDataType::Float32, {1, 4, 8, 256});
        break;
    }
    case 204: {  // body_denoiser
        const std::string xt = m.tokens(m.in("x_t", {1, 9, 32}), 9, 32);
        const std::string t = m.timeToken(m.in("t", {1}));
        const std::string prefix = m.tokens(m.in("prefix_tokens", {1, 8, 256}), 8, 256);
        const std::string hubert = m.tokens(m.in("q_hubert", {1, 18, 256}), 18, 256);
        const std::string beats = m.tokens(m.in("q_beats", {1, 18, 256}), 18, 256);
        const std::string style = m.in("style_one_hot", {1, 83});
        const std::string xz = m.in("cmd_root_xz", {1, 2});
        const std::string yaw = m.in("cmd_root_yaw", {1, 1});
        const std::string strength = m.in("cmd_strength", {1, 2});
        // The four flat inputs share a single token instead of taking one each.
        const std::string cond = m.condition({{style, 83}, {xz, 2}, {yaw, 1}, {strength, 2}});
        const std::string x =
            m.transformer({{xt, 9}, {t, 1}, {prefix, 8}, {hubert, 18}, {beats, 18}, {cond, 1}}, m.w.blocks, S);
        // x_t went in first, so tokens 0 to 8 of the 55 are its own positions and the velocity
        // lines up with it.
        p.output(m.head(x, S, 0, 9, 32), "velocity", ArrayDataType::Float32, {1, 9, 32});
        break;
    }
    case 205: {  // face_denoiser
        const std::string xt = m.tokens(m.in("x_t", {1, 12, 52}), 12, 52);
        const std::string t = m.timeToken(m.in("t", {1}));
        const std::string history = m.tokens(m.in("history_feats", {1, 4, 52}), 4, 52);
        const std::string hubert = m.tokens(m.in("q_hubert", {1, 18, 256}), 18, 256);
        const std::string beats = m.tokens(m.in("q_beats", {1, 18, 256}), 18, 256);
        const std::string cond = m.condition({{m.in("style_one_hot", {1, 97}), 97}});
        const std::string x =
            m.transformer({{xt, 12}, {t, 1}, {history, 4}, {hubert, 18}, {beats, 18}, {cond, 1}}, m.w.blocks, S);
        p.output(m.head(x, S, 0, 12, 52), "velocity", ArrayDataType::Float32, {1, 12, 52});
        break;
    }
    case 208: {  // body_prefix_pooler
        const std::string h = m.in("history_embed", {1, 4, 8, 256});
        // Folds 4 frames of 8 tokens into one sequence of 32, so attention reaches across frames;
        // the first 8 positions then serve as the pooled result.
        const std::string flat = p.op("reshape", {{"x", {h}}, {"shape", {p.constInts({1, 32, 256})}}}, {1, 32, 256});
        const std::string x = m.transformer({{m.tokens(flat, 32, 256), 32}}, m.w.smallBlocks, S);
        p.output(m.head(x, S, 0, 8, 256), "prefix_tokens", ArrayDataType::Float32, {1, 8, 256});
        break;
    }
    case 209:
    case 210: {  // inbetween_c2, inbetween_c5
        // The two ids differ just in the number of latents; the sequence is n + 1 + 8 + 8 long, so
        // 35 or 62 tokens.
        const int64_t n = id == 209 ? 18 : 45;
        const std::string x0 = m.tokens(m.in("x", {1, n, 32}), n, 32);
        const std::string root = m.condition({{m.in("root_cond", {1, 3}), 3}});
        const std::string start = m.tokens(m.in("start_window_cond", {1, 8, 256}), 8, 256);
        const std::string end = m.tokens(m.in("end_window_cond", {1, 8, 256}), 8, 256);
        const std::string x = m.transformer({{x0, n}, {root, 1}, {start, 8}, {end, 8}}, m.w.blocks, S);
        p.output(m.head(x, S, 0, n, 32), "latents", ArrayDataType::Float32, {1, n, 32});
        break;
    }
    case 211: {  // body_enc
        const std::string feats = m.tokens(m.in("body_feats", {1, 12, 558}), 12, 558);
        const std::string prefix = m.tokens(m.in("prefix_tokens", {1, 8, 256}), 8, 256);
        const std::string x = m.transformer({{feats, 12}, {prefix, 8}}, m.w.blocks, S);
        // The 12 frames go in first and 9 latents come out, so they do not pair up one to one;
        // attention has to carry the content over.
        p.output(m.head(x, S, 0, 9, 32), "z", ArrayDataType::Float32, {1, 9, 32});
        break;
    }
    default:
        throw std::invalid_argument("no model with id " + std::to_string(id));
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The unscrambling function is used to scramble as well, which relies on it being its own inverse.
// The bytes come in by value, so the caller's copy stays readable.
std::string scrambled(std::string bytes) {
    coreml::unscrambleResource(bytes);
    return bytes;
}

}  // namespace

std::vector<int32_t> catalogueIds() {
    std::vector<int32_t> ids;
    for (const auto& entry : coreml::modelCatalogue()) ids.push_back(entry.id);
    return ids;
}

// The faults are put in after a good graph has been built, so each one breaks a single thing and a
// test can tell which check caught it.
ModelFiles buildModel(int32_t modelId, const PackOptions& options) {
    ModelBuilder m(modelId, options);
    if (modelId == 201) buildAudioProc(m);
    else if (modelId == 207) buildAudioEnc(m);
    else buildTransformerModel(m, modelId);
    if (options.fault == Fault::WrongOutputShape) {
        // Changes the description and not the program: a declared {1, 9, 32} becomes {1, 9, 33}
        // while the graph still yields 32.
        auto& shape = m.p.descriptionOutputs().front().shape;
        shape.back() += 1;
    }
    ModelFiles files;
    files.modelFile = m.p.modelFile(options.fault == Fault::UnknownOperation ? "fancy_op" : "");
    std::string blob = m.p.blob();
    // The model file was made for the whole blob, so its references into the second half now point
    // past the end.
    if (options.fault == Fault::TruncatedWeights) blob.resize(blob.size() / 2);
    files.weights.emplace(kWeightPath, std::move(blob));
    return files;
}

// Layout: 8 bytes of magic, a 4-byte entry count, then for each entry a 4-byte path length, an
// 8-byte data length, the path and the data. The numbers are copied in the machine's own byte
// order. Exactly 8 bytes are read from magic, so it must have at least that many.
std::string packContainer(const std::vector<std::pair<std::string, std::string>>& entries, const char* magic) {
    std::string out(magic, 8);
    const auto count = static_cast<uint32_t>(entries.size());
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& [path, data] : entries) {
        const auto pathLength = static_cast<uint32_t>(path.size());
        const uint64_t dataLength = data.size();
        out.append(reinterpret_cast<const char*>(&pathLength), 4);
        out.append(reinterpret_cast<const char*>(&dataLength), 8);
        out += path;
        out += data;
    }
    return out;
}

std::string encodedPack(int32_t modelId, const PackOptions& options) {
    ModelFiles files = buildModel(modelId, options);
    std::vector<std::pair<std::string, std::string>> entries = {{"model.mlmodel", files.modelFile}};
    // The weights are moved out, not copied, so files must not be used after this loop.
    for (auto& [path, data] : files.weights) entries.emplace_back(path, std::move(data));
    // The fault changes the magic alone. Scrambling covers the whole container, magic included.
    return scrambled(packContainer(entries, options.fault == Fault::OldMagic ? "LUMMDL01" : "LUMMDL02"));
}

void writePacks(const std::string& directory, const std::vector<int32_t>& ids, const PackOptions& options) {
    std::filesystem::create_directories(directory);
    for (int32_t id : ids) writeFile(std::filesystem::path(directory) / coreml::packFileName(id), encodedPack(id, options));
    // Written after the packs, so in a new folder the marker is missing if a pack failed to write.
    writeFile(std::filesystem::path(directory) / syntheticMarker,
              "These packs were written by motionsynth-packgen from seeded random weights: they exercise every path "
              "but make no meaningful motion.\n");
}

// Seeded by the id, so a resource has the same bytes each time it is built.
std::string resourceBytes(int32_t id) {
    std::mt19937 random(static_cast<uint32_t>(id));
    // Scales the raw 32-bit output by 2^32 to get 0..1. The standard fixes the raw sequence of
    // mt19937 but not the results of its distributions, so this does not vary with the library.
    const auto uniform = [&] { return static_cast<float>(random()) / 4294967296.0f; };
    std::string out;
    const auto putInt = [&](int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto putFloat = [&](float v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    if (id == 102) {
        putInt(4);
        for (int table = 0; table < 4; ++table) {
            // Two tables of 558 come first and then two of 52, each behind its own length: 4900
            // bytes in all with the leading count.
            const int32_t n = table < 2 ? 558 : 52;
            putInt(n);
            const bool deviation = table % 2 == 1;
            // The odd tables lie in 0.5..1.5, so they stay clear of zero, and the even ones in
            // -0.1..0.1.
            for (int32_t k = 0; k < n; ++k) putFloat(deviation ? 0.5f + uniform() : (uniform() - 0.5f) * 0.2f);
        }
        return out;
    }
    if (id == 103 || id == 104) {
        out += "CBKv";
        // The last three numbers are the dimensions of the data below, so they must change
        // together with the loop's 2 * 1025 * 256.
        for (int32_t v : {1, 2, 1025, 256}) putInt(v);
        for (int64_t k = 0; k < 2 * 1025 * 256; ++k) putFloat((uniform() - 0.5f) * 0.5f);
        return out;
    }
    throw std::invalid_argument("no resource " + std::to_string(id));
}

void writeResources(const std::string& directory) {
    std::filesystem::create_directories(directory);
    // Must list just ids that resourceBytes knows, since it throws for others.
    for (int32_t id : {102, 103, 104})
        writeFile(std::filesystem::path(directory) / (std::to_string(id) + ".bin"), scrambled(resourceBytes(id)));
}

void writeFuzzSeeds(const std::string& packDirectory, const std::string& specDirectory) {
    std::filesystem::create_directories(packDirectory);
    std::filesystem::create_directories(specDirectory);
    PackOptions tiny;
    // Small models keep the seed files short while the graph keeps its kinds of layers.
    tiny.tiny = true;
    for (int32_t id : {203, 204, 207, 211}) {
        ModelFiles files = buildModel(id, tiny);
        // A reference into files, which therefore has to live to the end of the pass. buildModel
        // stores a single weight file, so the first entry is the whole of it.
        const std::string& blob = files.weights.begin()->second;
        std::vector<std::pair<std::string, std::string>> entries = {{"model.mlmodel", files.modelFile}};
        entries.emplace_back(files.weights.begin()->first, blob);
        // Left unscrambled, so changed bytes reach the container reader as they are.
        writeFile(std::filesystem::path(packDirectory) / (std::to_string(id) + ".pack"), packContainer(entries));
        // Model file reader input: a 4-byte length, the model file, the weight file.
        std::string input;
        const auto length = static_cast<uint32_t>(files.modelFile.size());
        // The length marks where the model file ends; whatever follows it is the weight blob,
        // which needs no length of its own.
        input.append(reinterpret_cast<const char*>(&length), 4);
        input += files.modelFile;
        input += blob;
        writeFile(std::filesystem::path(specDirectory) / (std::to_string(id) + ".spec"), input);
    }
}

}  // namespace lum::packgen
