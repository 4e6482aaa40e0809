// The same job written the plain way, as the yardstick for the whole-program
// comparison: fscanf(" %f %f %f") row by row, the same double arithmetic
// with the same two roundings to 32 bits in the transfer function, and
// fprintf(" %12.5g  %12.4g  %12.4g\n") per row.  It reads the same five
// answers from standard input and prints prompts of the same kind.
//
// Only the C library's stdio is used, on purpose: this is what the job costs
// written the usual way.  Its numbers are not the response file ondrel
// writes: this library prints two-digit exponents ("1.2e-05") where the
// classic Windows C runtime's %g style that ondrel writes has three
// ("1.2e-005"), and it writes bare LF line ends on POSIX.  The bytes differ a
// little; the work per row is the same, which is all a timing needs.
//
// The final key wait is left out: the comparison runs both programs in a
// new session without a terminal, where ondrel's wait returns at once too.
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int max_rows = 262144;
constexpr int max_points = 131072;

// Static tables of ondrel's sizes, and fixed name buffers of version 1.0's.
float frequency[max_rows];
float input_re[max_rows];
float input_im[max_rows];
float transfer_re[max_rows];
float transfer_im[max_rows];

char input_name[260];
char output_name[260];

}  // namespace

int main() {
  std::printf("\n Base-excitation response of a single-degree-of-freedom system \n");
  std::printf(" Input the Fourier transform filename \n");
  if (std::scanf("%259s", input_name) != 1) return 1;
  FILE* in = std::fopen(input_name, "rb");
  if (in == nullptr) {
    std::printf("\n Failed to open file: %s \n", input_name);
    return 1;
  }
  std::printf("\n Enter the output filename: \n");
  if (std::scanf("%259s", output_name) != 1) return 1;
  FILE* out = std::fopen(output_name, "w");
  if (out == nullptr) {
    std::printf("\n Failed to open file: %s \n", output_name);
    return 1;
  }

  double fn = 0.0, damping = 0.0;
  long format = 0;
  std::printf("\n\n Enter natural frequency (Hz) \n");
  if (std::scanf("%lf", &fn) != 1) return 1;
  std::printf("\n Enter damping format. \n 1= damping ratio   2= Q \n");
  if (std::scanf("%ld", &format) != 1) return 1;
  if (format == 1) {
    std::printf("\n Enter damping ratio (typically 0.05) ");
    if (std::scanf("%lf", &damping) != 1) return 1;
  } else {
    double q = 0.0;
    std::printf("\n Enter amplification factor Q (typically 10) ");
    if (std::scanf("%lf", &q) != 1) return 1;
    damping = 1.0 / (2.0 * q);
  }

  std::printf("\n\n reading Fourier transform ");
  long n = 0;
  for (;;) {
    float f = 0.0f, re = 0.0f, im = 0.0f;
    if (std::fscanf(in, " %f %f %f", &f, &re, &im) <= 0) break;
    if (n < max_rows) {
      frequency[n] = f;
      input_re[n] = re;
      input_im[n] = im;
    }
    ++n;
  }
  std::fclose(in);
  std::printf("\n\n points read = %ld \n", n);
  bool accepted = false;
  for (long c = 2; c <= max_points; c *= 2) accepted = accepted || c == n;
  if (!accepted) {
    std::printf("\n Error:  Number of points is not equal to 2^N \n");
    return 1;
  }

  const long half = static_cast<long>(static_cast<double>(n) / 2.0);
  for (long k = 0; k < half; ++k) {
    const double f = frequency[k];
    const double r = f / fn;
    const double a = (2.0 * damping) * r;
    const double b = 1.0 - r * r;
    const float p32 = static_cast<float>(b + a * a);
    const float q32 = static_cast<float>(a * b - a);
    const double m = b * b + a * a;
    transfer_re[k] = static_cast<float>(static_cast<double>(p32) / m);
    transfer_im[k] = static_cast<float>(static_cast<double>(q32) / m);
  }
  for (long k = 0; k < half; ++k) {
    transfer_re[n - 1 - k] = transfer_re[k];
    transfer_im[n - 1 - k] = -transfer_im[k];
  }

  for (long k = 0; k < n; ++k) {
    const float re = static_cast<float>(static_cast<double>(input_re[k]) * transfer_re[k] -
                                        static_cast<double>(input_im[k]) * transfer_im[k]);
    const float im = static_cast<float>(static_cast<double>(input_re[k]) * transfer_im[k] +
                                        static_cast<double>(input_im[k]) * transfer_re[k]);
    std::fprintf(out, " %12.5g  %12.4g  %12.4g\n", frequency[k], re, im);
  }
  std::fclose(out);

  std::printf("\n Press any key to exit.\n");
  return 0;
}
