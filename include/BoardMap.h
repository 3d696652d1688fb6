// The AT91SAM9 peripherals the board drivers use: physical bases, register
// offsets, the open/map/close steps of their register pages, the pin set-up
// of the PIO banks and the peripheral clocks.
#pragma once
#include <cstdint>

#include "RegisterAccess.h"

namespace board {

// Physical bases of the register blocks.
constexpr uint32_t kPioPage = 0xFFFFF000;
constexpr uint32_t kPioA = 0xFFFFF400;
constexpr uint32_t kPioB = 0xFFFFF600;
constexpr uint32_t kPioC = 0xFFFFF800;
constexpr uint32_t kPmc = 0xFFFFFC00;
constexpr uint32_t kSpi1 = 0xFFFCC000;
constexpr uint32_t kTwi = 0xFFFAC000;

// Bank offsets within the PIO page.
constexpr uint32_t kPioBankA = kPioA - kPioPage;
constexpr uint32_t kPioBankB = kPioB - kPioPage;
constexpr uint32_t kPioBankC = kPioC - kPioPage;

// Registers of one PIO bank.
constexpr uint32_t PIO_PER = 0x00, PIO_PDR = 0x04, PIO_PSR = 0x08, PIO_OER = 0x10, PIO_ODR = 0x14, PIO_OSR = 0x18,
                   PIO_IFER = 0x20, PIO_IFDR = 0x24, PIO_IFSR = 0x28, PIO_SODR = 0x30, PIO_CODR = 0x34,
                   PIO_ODSR = 0x38, PIO_PDSR = 0x3C, PIO_IER = 0x40, PIO_IDR = 0x44, PIO_IMR = 0x48, PIO_ISR = 0x4C,
                   PIO_MDER = 0x50, PIO_MDDR = 0x54, PIO_MDSR = 0x58, PIO_PUDR = 0x60, PIO_PUER = 0x64,
                   PIO_PUSR = 0x68, PIO_ASR = 0x70, PIO_BSR = 0x74, PIO_ABSR = 0x78, PIO_OWER = 0xA0,
                   PIO_OWDR = 0xA4, PIO_OWSR = 0xA8;

constexpr uint32_t PMC_SCER = 0x00, PMC_SCDR = 0x04, PMC_SCSR = 0x08, PMC_PCER = 0x10, PMC_PCDR = 0x14,
                   PMC_PCSR = 0x18;
constexpr uint32_t kPeripheralClocks = 0x0380091C;  // identifiers 2, 3, 4, 8, 11, 23, 24, 25

// SPI1 registers and status bits.
constexpr uint32_t SPI_CR = 0x00, SPI_MR = 0x04, SPI_RDR = 0x08, SPI_TDR = 0x0C, SPI_SR = 0x10, SPI_IER = 0x14,
                   SPI_IDR = 0x18, SPI_IMR = 0x1C, SPI_CSR0 = 0x30, SPI_CSR1 = 0x34, SPI_CSR2 = 0x38,
                   SPI_CSR3 = 0x3C;
constexpr uint32_t SPI_CR_SPIEN = 1u << 0, SPI_CR_SPIDIS = 1u << 1, SPI_CR_SWRST = 1u << 7;
constexpr uint32_t SPI_SR_RDRF = 1u << 0;
constexpr uint32_t SPI_SR_TDRE = 1u << 1;
constexpr uint32_t SPI_SR_TXEMPTY = 1u << 9;
constexpr uint32_t SPI_SR_SPIENS = 1u << 16;
constexpr uint32_t SPI_CSR_CPOL = 1u << 0;

// TWI registers, commands and status bits.
constexpr uint32_t TWI_CR = 0x00, TWI_MMR = 0x04, TWI_SMR = 0x08, TWI_IADR = 0x0C, TWI_CWGR = 0x10,
                   TWI_SR = 0x20, TWI_IER = 0x24, TWI_IDR = 0x28, TWI_IMR = 0x2C, TWI_RHR = 0x30, TWI_THR = 0x34;
constexpr uint32_t TWI_CR_START = 1u << 0, TWI_CR_STOP = 1u << 1, TWI_CR_MSEN = 1u << 2, TWI_CR_MSDIS = 1u << 3,
                   TWI_CR_SVEN = 1u << 4, TWI_CR_SVDIS = 1u << 5, TWI_CR_SWRST = 1u << 7;
constexpr uint32_t TWI_CR_MASTER = TWI_CR_MSEN | TWI_CR_SVDIS, TWI_CR_RESET = TWI_CR_SWRST;
constexpr uint32_t TWI_SR_TXCOMP = 1u << 0;
constexpr uint32_t TWI_SR_RXRDY = 1u << 1;
constexpr uint32_t TWI_SR_TXRDY = 1u << 2;
constexpr uint32_t TWI_SR_NACK = 1u << 8;  // cleared by the read of SR that reports it
constexpr uint32_t TWI_MMR_DADR_MASK = 0x7Fu << 16;
constexpr uint32_t TWI_MMR_MREAD = 1u << 12;
constexpr uint32_t TWI_MMR_IADRSZ_MASK = 3u << 8;
constexpr uint32_t TWI_MMR_IADRSZ_1 = 1u << 8;

// The USARTs with their peripheral DMA controller (PDC) registers.
constexpr uint32_t kUsart0 = 0xFFFB0000;
constexpr uint32_t kUsart1 = 0xFFFB4000;  // the battery-sensor bus
constexpr uint32_t kUsartBlockSize = 0x4000;
constexpr uint32_t US_CR = 0x00, US_MR = 0x04, US_IER = 0x08, US_IDR = 0x0C, US_IMR = 0x10, US_CSR = 0x14,
                   US_RHR = 0x18, US_THR = 0x1C, US_BRGR = 0x20, US_RTOR = 0x24, US_TTGR = 0x28;
constexpr uint32_t PDC_RPR = 0x100, PDC_RCR = 0x104, PDC_TPR = 0x108, PDC_TCR = 0x10C, PDC_RNPR = 0x110,
                   PDC_RNCR = 0x114, PDC_TNPR = 0x118, PDC_TNCR = 0x11C, PDC_PTCR = 0x120, PDC_PTSR = 0x124;
constexpr uint32_t US_CR_RSTRX = 1u << 2, US_CR_RSTTX = 1u << 3, US_CR_RXEN = 1u << 4, US_CR_RXDIS = 1u << 5,
                   US_CR_TXEN = 1u << 6, US_CR_TXDIS = 1u << 7, US_CR_RSTSTA = 1u << 8, US_CR_STTBRK = 1u << 9,
                   US_CR_STPBRK = 1u << 10;
constexpr uint32_t US_CSR_RXRDY = 1u << 0, US_CSR_TXRDY = 1u << 1, US_CSR_RXBRK = 1u << 2, US_CSR_ENDRX = 1u << 3,
                   US_CSR_ENDTX = 1u << 4, US_CSR_OVRE = 1u << 5, US_CSR_TXEMPTY = 1u << 9,
                   US_CSR_TXBUFE = 1u << 11, US_CSR_RXBUFF = 1u << 12;
constexpr uint32_t PDC_PTCR_RXTEN = 1u << 0, PDC_PTCR_RXTDIS = 1u << 1, PDC_PTCR_TXTEN = 1u << 8,
                   PDC_PTCR_TXTDIS = 1u << 9;
// Mode register: 8 data bits, no parity, one stop bit, master clock.
constexpr uint32_t US_MR_CHRL_MASK = 3u << 6, US_MR_PAR_MASK = 7u << 9, US_MR_NBSTOP_MASK = 3u << 12;
constexpr uint32_t kMasterClockHz = 132096000;  // the USARTs' clock; baud = clock / (16 * BRGR)

// Battery-sensor bus lines on PIOB.
constexpr uint32_t kBsEnable = 0x00000200;         // PB9: bus interface on
constexpr uint32_t kBsShortDetect = 0x00800000;    // PB23: low during a break on a shorted port
constexpr uint32_t kBsStringPresent = 0x01000000;  // PB24: low while a string is plugged in
constexpr uint32_t kBsTrigger = 0x20000000;        // PB29: oscilloscope trigger

// Latch lines of the shift registers on PIOB.
constexpr uint32_t kOutputLatch = 0x02000000;  // PB25
constexpr uint32_t kInputLatch = 0x00400000;   // PB22

}  // namespace board

// Open one register page (page size, mask, offset, /dev/mem); 0, or the
// HandleError result ("PIO open", "SPI open", "PMC open" or "TWI open" with
// "/dev/mem").
int PIOopen(Hardware_Map* pioMap);
int SPIopen(Hardware_Map* spiMap);
int PMCopen(Hardware_Map* pmcMap);
int TWIopen(Hardware_Map* twiMap);
// Unmaps the PIO page and closes its descriptor; 0, or the HandleError result.
int PIOclose(Hardware_Map* pioMap);
// Maps the page of an opened map: 0, or the HandleError result of
// `mapMessage` ("Map PIO memory", ...); the page is left unmapped.
int MapRegisterPage(Hardware_Map* map, const char* mapMessage, const char* function);

// The program's maps: the general PIO map, the PIO map of the SPI latches,
// SPI1 and the PMC.
Hardware_Map* GeneralPioMap();
Hardware_Map* SpiPioMap();
Hardware_Map* SpiMap();
Hardware_Map* PmcMap();

// Opens and maps the PIO page through pioMap (the general PIO map when null)
// unless it is mapped, and writes the pin set-up. 0, or the HandleError result.
int PIOinit(Hardware_Map* pioMap);
// Maps the PMC and enables the peripheral clocks. 0, or the HandleError result.
int PMCinit();
