/*
 * Builds ICC profiles in memory with Little CMS and returns them serialized. Each builder hands
 * its finished profile to one helper that both saves and closes it, so the handle is dead
 * afterwards. The CMYK profile is the elaborate one: two sampler callbacks fill its lookup tables,
 * going through sRGB with a pair of transforms that must stay open until both tables are sampled.
 */
#include "imaging/support/TestProfiles.h"

#include <QFile>

#include <lcms2.h>

#include <algorithm>
#include <stdexcept>

namespace test {

namespace {

// Takes ownership of Profile. The first call, without a buffer, only asks for the size; the second
// fills the bytes.
std::vector<uint8_t> Save(cmsHPROFILE Profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

// Reaches the sampler callbacks through their untyped Cargo pointer.
struct TSamplerTransforms {
    cmsHTRANSFORM RGBToLab, LabToRGB;
};

// CMYK ink (0..65535) -> naive RGB -> Lab.
int CMYKToLab(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) {
    const auto* t = static_cast<TSamplerTransforms*>(Cargo);
    cmsUInt16Number rgb[3];
    // Each channel is (1 - ink) * (1 - black): full cyan alone gives 0, 65535, 65535. The product
    // peaks at 65535 * 65535, which fits uint32_t but would overflow int.
    for (int i = 0; i < 3; ++i)
        rgb[i] = cmsUInt16Number(uint32_t(65535 - In[i]) * uint32_t(65535 - In[3]) / 65535);
    cmsDoTransform(t->RGBToLab, rgb, Out, 1);
    return TRUE;
}

// Lab -> RGB -> naive CMYK ink.
int LabToCMYK(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) {
    const auto* t = static_cast<TSamplerTransforms*>(Cargo);
    cmsUInt16Number rgb[3];
    cmsDoTransform(t->LabToRGB, In, rgb, 1);
    // Black is what the brightest channel lacks, and the other inks are scaled to the rest. For
    // RGB 32768, 16384, 0, k is 32767 and the inks are 0, 32767, 65535. Pure black gives k =
    // 65535, where the divisor would be zero, so its inks are set to 0.
    const int k = 65535 - std::max({rgb[0], rgb[1], rgb[2]});
    for (int i = 0; i < 3; ++i)
        Out[i] =
            cmsUInt16Number(k == 65535 ? 0 : int64_t(65535 - rgb[i] - k) * 65535 / (65535 - k));
    Out[3] = cmsUInt16Number(k);
    return TRUE;
}

void SetDescription(cmsHPROFILE Profile, const char* Text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", Text);
    // The tag is stored as a copy, so the text object is still ours to free.
    cmsWriteTag(Profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

} // namespace

std::vector<uint8_t> SRGBProfileBytes() {
    return Save(cmsCreate_sRGBProfile());
}

std::vector<uint8_t> GrayProfileBytes() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const std::vector<uint8_t> bytes = Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

std::vector<uint8_t> LabProfileBytes() {
    return Save(cmsCreateLab4Profile(nullptr));
}

std::vector<uint8_t> CMYKTableProfileBytes() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    TSamplerTransforms t{
        cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0),
        cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0)};
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    SetDescription(profile, "CMYK test");
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine points per ink make 9^4 = 6561 nodes of three values; the table back has 9^3 = 729
    // nodes of four.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, CMYKToLab, &t, 0);
    // The pipeline now owns the stage and frees it, so neither table is freed on its own below.
    cmsPipelineInsertStage(toLab, cmsAT_BEGIN, clut);
    cmsPipeline* toCMYK = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* back = cmsStageAllocCLut16bit(nullptr, 9, 3, 4, nullptr);
    cmsStageSampleCLut16bit(back, LabToCMYK, &t, 0);
    cmsPipelineInsertStage(toCMYK, cmsAT_BEGIN, back);
    // The same table serves all three rendering intents in each direction.
    for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag})
        cmsWriteTag(profile, tag, toLab);
    for (cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
        cmsWriteTag(profile, tag, toCMYK);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(toLab);
    cmsPipelineFree(toCMYK);
    cmsDeleteTransform(t.RGBToLab);
    cmsDeleteTransform(t.LabToRGB);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return Save(profile);
}

void SaveProfile(const std::vector<uint8_t>& Bytes, const std::string& Path) {
    QFile file(QString::fromStdString(Path));
    // A short write counts as a failure too, and throws rather than leaving a test to read a
    // truncated profile.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(Bytes.data()), qint64(Bytes.size())) !=
            qint64(Bytes.size()))
        throw std::runtime_error("cannot write " + Path);
}

} // namespace test
