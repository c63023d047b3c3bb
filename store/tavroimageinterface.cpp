// Special members of the image interface: constructing, copying and
// assigning it touches no state; the destructor only runs the data source's.
#include <tavro.h>

ITavroImage::ITavroImage() = default;
ITavroImage::ITavroImage(const ITavroImage&) = default;
ITavroImage& ITavroImage::operator=(const ITavroImage&) = default;
ITavroImage::~ITavroImage() = default;
