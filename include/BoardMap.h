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
constexpr uint32_t PIO_PER = 0x00, PIO_PDR = 0x04, PIO_OER = 0x10, PIO_ODR = 0x14, PIO_IFDR = 0x24,
                   PIO_SODR = 0x30, PIO_CODR = 0x34, PIO_IDR = 0x44, PIO_MDDR = 0x54, PIO_PUER = 0x64,
                   PIO_ASR = 0x70, PIO_BSR = 0x74, PIO_OWER = 0xA0, PIO_OWDR = 0xA4;

constexpr uint32_t PMC_PCER = 0x10;
constexpr uint32_t kPeripheralClocks = 0x0380091C;  // identifiers 2, 3, 4, 8, 11, 23, 24, 25

// SPI1 registers and status bits.
constexpr uint32_t SPI_CR = 0x00, SPI_MR = 0x04, SPI_RDR = 0x08, SPI_TDR = 0x0C, SPI_SR = 0x10, SPI_IDR = 0x18,
                   SPI_CSR0 = 0x30;
constexpr uint32_t SPI_SR_TDRE = 1u << 1;
constexpr uint32_t SPI_SR_TXEMPTY = 1u << 9;
constexpr uint32_t SPI_CSR_CPOL = 1u << 0;

// TWI registers, commands and status bits.
constexpr uint32_t TWI_CR = 0x00, TWI_MMR = 0x04, TWI_SMR = 0x08, TWI_IADR = 0x0C, TWI_CWGR = 0x10,
                   TWI_SR = 0x20, TWI_IDR = 0x28, TWI_RHR = 0x30, TWI_THR = 0x34;
constexpr uint32_t TWI_CR_START = 0x01, TWI_CR_STOP = 0x02, TWI_CR_MASTER = 0x24, TWI_CR_RESET = 0x80;
constexpr uint32_t TWI_SR_TXCOMP = 1u << 0;
constexpr uint32_t TWI_SR_RXRDY = 1u << 1;
constexpr uint32_t TWI_SR_TXRDY = 1u << 2;
constexpr uint32_t TWI_SR_NACK = 1u << 8;  // cleared by the read of SR that reports it
constexpr uint32_t TWI_MMR_DADR_MASK = 0x7Fu << 16;
constexpr uint32_t TWI_MMR_MREAD = 1u << 12;
constexpr uint32_t TWI_MMR_IADRSZ_MASK = 3u << 8;
constexpr uint32_t TWI_MMR_IADRSZ_1 = 1u << 8;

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
